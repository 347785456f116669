#pragma once

#include "shell/ImageButtonGeometry.h"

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

    QPixmap picture() const { return m_picture; }
    void setPicture(const QPixmap& picture);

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
    QPixmap m_picture;
    Layout m_layout = Layout::GlyphLeft;
    int m_spacing = 4;
};
