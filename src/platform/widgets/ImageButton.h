#pragma once

#include "platform/ImageButtonGeometry.h"

#include <QImage>
#include <QPixmap>
#include <QPushButton>

// The flat image button of the main window: a push button that draws its picture (with
// its transparency) and its caption itself, placed together by the layout and the spacing.
// The caption is the button's text, so the accessibility bus names the button by it and
// presses it like any push button. A pressed button draws both 2 pixels right and down; a
// disabled one keeps its picture and draws its caption in the disabled colour. The frame
// of a flat button shows only while the mouse is over it or it is pressed.
class ImageButton : public QPushButton
{
    Q_OBJECT

public:
    using Layout = ImageButtonGeometry::Layout;

    explicit ImageButton(QWidget* parent = nullptr);
    ImageButton(const QString& caption, const QPixmap& picture, Layout layout, QWidget* parent = nullptr);

    // The picture drawn. While a combination is set, the combined picture takes its place.
    QPixmap picture() const { return m_picture; }
    void setPicture(const QPixmap& picture);

    // Makes the picture from first and second side by side with overlay over their middle
    // (see CombinedPicture); a null first picture ends the combination.
    void setCombination(const QImage& first, const QImage& second, const QImage& overlay, int combinedSpacing = 2);

    Layout pictureLayout() const { return m_layout; }
    void setPictureLayout(Layout layout);

    // Between picture and caption; 4 unless set.
    int spacing() const { return m_spacing; }
    void setSpacing(int spacing);

    // The caption's size with its "&" marks removed; (0, 0) without a caption.
    QSize captionExtent() const;
    // Where the picture and the caption are drawn in the button's present state.
    ImageButtonGeometry::Rects paintRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateCombined();

    QPixmap m_picture;
    QImage m_combine1;
    QImage m_combine2;
    QImage m_combineWith;
    int m_combinedSpacing = 2;
    Layout m_layout = Layout::GlyphLeft;
    int m_spacing = 4;
};
