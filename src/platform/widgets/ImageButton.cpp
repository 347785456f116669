/*
 * Draws a flat push button with a picture and a caption that ImageButtonGeometry places. The
 * picture is set directly or rebuilt by CombinedPicture from three images. After a change, each
 * setter calls updateGeometry, so layouts ask for sizeHint again, and update, so the button
 * repaints. paintEvent takes the positions from paintRects, lets the style draw only the bevel and
 * the focus frame, and draws the picture and caption itself. Entering and leaving the button
 * trigger a repaint, so the hover frame of a flat button follows the mouse.
 */
#include "platform/widgets/ImageButton.h"

#include "platform/CombinedPicture.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

constexpr int kPadding = 6; // around picture and caption in the size hint

} // namespace

ImageButton::ImageButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    // WA_Hover keeps underMouse current with the pointer, which paintEvent uses to decide on the
    // frame.
    setAttribute(Qt::WA_Hover);
}

ImageButton::ImageButton(const QString& caption, const QPixmap& picture, Layout layout, QWidget* parent)
    : ImageButton(parent)
{
    setText(caption);
    m_picture = picture;
    m_layout = layout;
}

// While a combination is active (m_combine1 not null), updateCombined at once replaces this
// picture with the combined one.
void ImageButton::setPicture(const QPixmap& picture)
{
    m_picture = picture;
    updateCombined();
}

void ImageButton::setCombination(const QImage& first, const QImage& second, const QImage& overlay, int combinedSpacing)
{
    m_combine1 = first;
    m_combine2 = second;
    m_combineWith = overlay;
    m_combinedSpacing = combinedSpacing;
    updateCombined();
}

void ImageButton::updateCombined()
{
    // Only a non-null first image rebuilds the picture. After setCombination with a null first
    // image, m_picture keeps the last combined picture until setPicture is called.
    if (!m_combine1.isNull())
        m_picture =
            QPixmap::fromImage(CombinedPicture::combine(m_combine1, m_combine2, m_combineWith, m_combinedSpacing));
    updateGeometry();
    update();
}

void ImageButton::setPictureLayout(Layout layout)
{
    m_layout = layout;
    updateGeometry();
    update();
}

void ImageButton::setSpacing(int spacing)
{
    m_spacing = spacing;
    updateGeometry();
    update();
}

QSize ImageButton::captionExtent() const
{
    if (text().isEmpty())
        return QSize(0, 0);
    // TextShowMnemonic measures the text as it is drawn, so "&Send" is measured as "Send".
    return fontMetrics().size(Qt::TextShowMnemonic, text());
}

ImageButtonGeometry::Rects ImageButton::paintRects() const
{
    const QSize pictureSize = m_picture.isNull() ? QSize(0, 0) : m_picture.deviceIndependentSize().toSize();
    // Down or checked buttons get the pressed shift, and size() is the current size, so the rects
    // follow any resize.
    return ImageButtonGeometry::paintRects(size(), pictureSize, captionExtent(), m_layout, m_spacing,
                                           isDown() || isChecked());
}

QSize ImageButton::sizeHint() const
{
    const QSize pictureSize = m_picture.isNull() ? QSize(0, 0) : m_picture.deviceIndependentSize().toSize();
    const QSize caption = captionExtent();
    QSize content;
    // Example with a 32x32 picture, a 40x16 caption and spacing 4. GlyphLeft gives 76x32 and a
    // hint of 90x46. GlyphTop gives 40x52 and 54x66. The spacing is counted even when there is no
    // caption.
    if (m_layout == Layout::GlyphTop || m_layout == Layout::GlyphBottom)
        content =
            QSize(qMax(pictureSize.width(), caption.width()), pictureSize.height() + m_spacing + caption.height());
    else
        content =
            QSize(pictureSize.width() + m_spacing + caption.width(), qMax(pictureSize.height(), caption.height()));
    // Room for the pressed shift as well.
    return content + QSize(2 * kPadding + 2, 2 * kPadding + 2);
}

QSize ImageButton::minimumSizeHint() const
{
    // Equal to sizeHint, so layouts never squeeze the button below room for both picture and
    // caption.
    return sizeHint();
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ImageButtonGeometry::Rects rects = paintRects();

    QStyleOptionButton option;
    initStyleOption(&option);
    // Text and icon are cleared so the style draws only the bevel; the picture and caption are
    // drawn below at paintRects' positions.
    option.text.clear();
    option.icon = QIcon();
    // Removing the Flat feature makes the style draw a full bevel while the button is pressed,
    // checked or hovered.
    const bool framed = !isFlat() || isDown() || isChecked() || underMouse();
    if (framed) {
        option.features &= ~QStyleOptionButton::Flat;
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }

    if (!m_picture.isNull())
        painter.drawPixmap(rects.picture, m_picture);
    // drawItemText uses the disabled colour when isEnabled is false; the caption box is exactly
    // captionExtent at the caption's top left.
    if (!text().isEmpty())
        style()->drawItemText(&painter, QRect(rects.captionTopLeft, captionExtent()),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, palette(), isEnabled(), text(),
                              QPalette::ButtonText);
}

void ImageButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // The repaint is needed because paintEvent checks underMouse for the frame.
    update();
}

void ImageButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    update();
}
