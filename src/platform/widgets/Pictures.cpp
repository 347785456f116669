/*
 * Draws the program's icons and pictures with QPainter. Each icon is built from shape helpers on a
 * 48 by 48 canvas, and render scales that canvas to the requested pixel size. icon puts 16, 24, 32
 * and 48 pixel renderings into one QIcon. programPicture sizes its drawing from the given area's
 * height, and databasePicture uses the scaled 48-unit canvas too. Every pixmap starts transparent
 * and is drawn antialiased.
 */
#include "platform/widgets/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace Pictures {
namespace {

const QColor kBlue(0x1f, 0x5f, 0xa8);
const QColor kGreen(0x2e, 0x9e, 0x44);
const QColor kRed(0xc8, 0x32, 0x2d);
const QColor kYellow(0xf2, 0xc1, 0x4e);
const QColor kOutline(0x45, 0x4f, 0x5c);

// The width is in canvas units, so the default 2 becomes 2*16/48, about 0.67 pixel, in a 16-pixel
// icon.
QPen outline(qreal width = 2.0)
{
    return QPen(kOutline, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// All drawings use a 48 x 48 canvas; the painter is scaled to the wanted size.
void document(QPainter& p)
{
    // The page has its top right corner cut off from (29,4) to (38,13); the polyline after it
    // draws the folded flap.
    QPainterPath page;
    page.moveTo(10, 4);
    page.lineTo(29, 4);
    page.lineTo(38, 13);
    page.lineTo(38, 44);
    page.lineTo(10, 44);
    page.closeSubpath();
    p.setPen(outline());
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawPolyline(QPolygonF({QPointF(29, 4), QPointF(29, 13), QPointF(38, 13)}));
    p.setPen(QPen(QColor(0xa0, 0xa8, 0xb4), 2));
    // The text lines fall at y 20, 25, 30 and 35; the next step, 40, is past 36.
    for (int y = 20; y <= 36; y += 5)
        p.drawLine(15, y, 33, y);
}

void folder(QPainter& p)
{
    QPainterPath back;
    back.moveTo(4, 12);
    back.lineTo(18, 12);
    back.lineTo(22, 16);
    back.lineTo(44, 16);
    back.lineTo(44, 40);
    back.lineTo(4, 40);
    back.closeSubpath();
    p.setPen(outline());
    // The darker back with its tab is drawn first; the front rectangle then covers it from y 20 to
    // 40.
    p.setBrush(kYellow.darker(115));
    p.drawPath(back);
    p.setBrush(kYellow);
    p.drawRect(QRectF(4, 20, 40, 20));
}

void badge(QPainter& p, const QColor& colour, bool plus)
{
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(colour);
    // A circle of radius 10 at (36,36) covers the lower right corner of what was drawn before; the
    // white pen separates it from that drawing.
    p.drawEllipse(QPointF(36, 36), 10, 10);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    // plus draws a cross 12 units wide; otherwise a diagonal X 8 units wide.
    if (plus) {
        p.drawLine(QPointF(36, 30), QPointF(36, 42));
        p.drawLine(QPointF(30, 36), QPointF(42, 36));
    } else {
        p.drawLine(QPointF(32, 32), QPointF(40, 40));
        p.drawLine(QPointF(40, 32), QPointF(32, 40));
    }
}

void envelope(QPainter& p, const QRectF& r)
{
    p.setPen(outline());
    p.setBrush(Qt::white);
    p.drawRect(r);
    // The flap's V meets 2 units below the rectangle's centre.
    p.drawPolyline(QPolygonF({r.topLeft(), QPointF(r.center().x(), r.center().y() + 2), r.topRight()}));
}

void padlock(QPainter& p, const QRectF& body)
{
    // Every measure comes from the body's width, so the lock scales with its rectangle; a 24-wide
    // body gives a shackle pen of about 3.4 and a shackle 14.88 wide.
    p.setPen(QPen(kOutline, body.width() / 7, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const qreal w = body.width() * 0.62;
    // The shackle box starts 0.75w above the body and is 1.3w high, so its centre line is 0.1w
    // above the body top.
    QRectF shackle(body.center().x() - w / 2, body.top() - w * 0.75, w, w * 1.3);
    // Angles are in sixteenths of a degree; 0 to 180 degrees is the upper half. The two lines
    // below join its ends down to the body.
    p.drawArc(shackle, 0, 180 * 16);
    p.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
    p.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), body.top()));
    p.setPen(outline(body.width() / 16));
    p.setBrush(kYellow);
    p.drawRoundedRect(body, body.width() / 8, body.width() / 8);
    p.setBrush(kOutline);
    // The keyhole sits 8% of the body's height above its centre.
    p.drawEllipse(QPointF(body.center().x(), body.center().y() - body.height() * 0.08), body.width() / 10,
                  body.width() / 10);
}

void magnifier(QPainter& p, const QPointF& centre, qreal radius)
{
    p.setPen(QPen(kOutline, radius / 2.2, Qt::SolidLine, Qt::RoundCap));
    // The handle is drawn before the lens, so the lens covers its inner end; it runs from 0.7 to
    // 1.8 radii out along the down-right diagonal.
    p.drawLine(centre + QPointF(radius * 0.7, radius * 0.7), centre + QPointF(radius * 1.8, radius * 1.8));
    p.setPen(outline(radius / 3.5));
    p.setBrush(QColor(0xcf, 0xe6, 0xfa));
    p.drawEllipse(centre, radius, radius);
}

void person(QPainter& p, const QPointF& head, qreal scale)
{
    p.setPen(outline(1.5));
    p.setBrush(kBlue.lighter(140));
    p.drawEllipse(head, 5 * scale, 5 * scale);
    // The upper half of an 18-unit circle, starting 6 units below the head's centre, forms the
    // shoulders.
    p.drawChord(QRectF(head.x() - 9 * scale, head.y() + 6 * scale, 18 * scale, 18 * scale), 0, 180 * 16);
}

void arrow(QPainter& p, const QPointF& from, const QPointF& to, const QColor& colour)
{
    const QLineF line(from, to);
    QLineF head = line;
    head.setLength(9);
    p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(line);
    // The wings start at the tip: wing points back toward from, is 11 units long, and each copy is
    // turned 40 degrees to one side.
    QLineF wing(to, from);
    wing.setLength(11);
    QLineF left = wing, right = wing;
    left.setAngle(wing.angle() + 40);
    right.setAngle(wing.angle() - 40);
    p.drawLine(left);
    p.drawLine(right);
}

void circularArrow(QPainter& p, const QColor& colour)
{
    p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The arc starts at 60 degrees and spans 270, which leaves a gap from 330 to 60 degrees at the
    // upper right; the filled triangle there is the head.
    p.drawArc(QRectF(9, 9, 30, 30), 60 * 16, 270 * 16);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(28, 2), QPointF(38, 11), QPointF(26, 17)}));
}

void tray(QPainter& p)
{
    p.setPen(outline(3));
    p.setBrush(Qt::NoBrush);
    // The sides rise only to y 30, so an arrow drawn after the tray shows above and inside it.
    p.drawPolyline(QPolygonF({QPointF(6, 30), QPointF(6, 42), QPointF(42, 42), QPointF(42, 30)}));
}

// Later shapes in a case paint over earlier ones, as the badge does over the document.
void draw(QPainter& p, Icon which)
{
    switch (which) {
    case Icon::AddFile:
        document(p);
        badge(p, kGreen, true);
        break;
    case Icon::AddFolder:
        folder(p);
        badge(p, kGreen, true);
        break;
    case Icon::ClearList:
        document(p);
        badge(p, kRed, false);
        break;
    case Icon::Send: {
        QPainterPath plane;
        plane.moveTo(4, 22);
        plane.lineTo(44, 6);
        plane.lineTo(34, 42);
        plane.lineTo(24, 30);
        plane.closeSubpath();
        p.setPen(outline());
        p.setBrush(kBlue.lighter(150));
        p.drawPath(plane);
        p.setBrush(kBlue);
        // The darker fold runs from the nose at (44,6) back to the tail.
        p.drawPolygon(QPolygonF({QPointF(44, 6), QPointF(24, 30), QPointF(20, 42), QPointF(18, 27)}));
        break;
    }
    case Icon::Preview:
        document(p);
        magnifier(p, QPointF(26, 26), 9);
        break;
    case Icon::Exit:
        p.setPen(QPen(kRed, 5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // The arc starts at 125 degrees and spans 290, so it ends at 55 and leaves a gap around
        // the top; the bar stands in that gap.
        p.drawArc(QRectF(8, 9, 32, 32), 125 * 16, 290 * 16);
        p.drawLine(QPointF(24, 5), QPointF(24, 23));
        break;
    case Icon::AddressBook:
        p.setPen(outline());
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(9, 4, 30, 40), 3, 3);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(14, 8, 21, 32));
        person(p, QPointF(24.5, 17), 0.8);
        break;
    case Icon::AddressBookFile:
        envelope(p, QRectF(4, 12, 40, 26));
        break;
    case Icon::AddressBookPass:
        padlock(p, QRectF(12, 20, 24, 22));
        break;
    case Icon::AddRecipient:
        person(p, QPointF(20, 14), 1.3);
        badge(p, kGreen, true);
        break;
    case Icon::Refresh:
        circularArrow(p, kGreen);
        break;
    case Icon::ChooseFolder:
        folder(p);
        break;
    case Icon::Search:
        magnifier(p, QPointF(20, 20), 13);
        break;
    case Icon::Resend:
        envelope(p, QRectF(4, 8, 34, 24));
        arrow(p, QPointF(18, 40), QPointF(42, 40), kGreen);
        break;
    case Icon::Save:
        p.setPen(outline());
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(6, 6, 36, 36), 3, 3);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(13, 6, 22, 13));
        p.setBrush(QColor(0xdd, 0xe3, 0xea));
        p.drawRect(QRectF(12, 26, 24, 16));
        break;
    case Icon::Import:
        tray(p);
        arrow(p, QPointF(24, 4), QPointF(24, 34), kBlue);
        break;
    case Icon::Export:
        tray(p);
        arrow(p, QPointF(24, 34), QPointF(24, 5), kGreen);
        break;
    case Icon::CheckUpdate:
        p.setPen(outline());
        p.setBrush(QColor(0xcf, 0xe6, 0xfa));
        p.drawEllipse(QRectF(5, 5, 38, 38));
        p.drawEllipse(QRectF(16, 5, 16, 38));
        // A globe: the outer circle, a narrow inner ellipse as a meridian, and the equator line;
        // the arrow over it points down.
        p.drawLine(5, 24, 43, 24);
        arrow(p, QPointF(36, 22), QPointF(36, 44), kGreen);
        break;
    }
}

QPixmap render(Icon which, int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // side/48 maps the canvas onto the pixmap: for 16 the factor is 1/3, so the badge centre
    // (36,36) lands at (12,12).
    p.scale(side / 48.0, side / 48.0);
    draw(p, which);
    return pixmap;
}

} // namespace

QIcon icon(Icon which)
{
    QIcon result;
    // Several sizes in one QIcon let Qt use the pixmap closest to each size it is asked for.
    for (int side : {16, 24, 32, 48})
        result.addPixmap(render(which, side));
    return result;
}

QPixmap programPicture(const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, 0, size.width(), size.height());
    QLinearGradient ground(area.topLeft(), area.bottomLeft());
    ground.setColorAt(0, kBlue.lighter(135));
    ground.setColorAt(1, kBlue.darker(110));
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(area, size.height() / 12.0, size.height() / 12.0);

    // An envelope with a padlock on its flap, kept in proportion whatever the area's shape.
    const qreal h = area.height() * 0.56;
    // Everything follows the height: h is 0.56 of it and the letter is 1.6h wide, centred. For
    // 200x100, h is 56 and the letter is 89.6 by 56 at x 55.2, y 14.
    const QRectF letter(area.center().x() - h * 0.8, area.height() * 0.14, h * 1.6, h);
    p.setPen(QPen(Qt::white, h / 30));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRect(letter);
    p.setPen(QPen(kBlue.darker(130), h / 30));
    p.drawPolyline(
        QPolygonF({letter.topLeft(), QPointF(letter.center().x(), letter.center().y() + h * 0.05), letter.topRight()}));
    // The padlock is 0.4h wide, centred on the letter, 0.32h below its top edge, over the flap's
    // V.
    padlock(p, QRectF(letter.center().x() - h * 0.2, letter.top() + h * 0.32, h * 0.4, h * 0.38));
    return pixmap;
}

QPixmap databasePicture(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 48.0, side / 48.0);
    p.setPen(outline());
    // Discs are drawn bottom first, so each higher one covers the top of the one below. The
    // lightness 120+2y gives 180, 156 and 132, so the bottom disc is lightest.
    for (int y : {30, 18, 6}) {
        p.setBrush(kBlue.lighter(120 + y * 2));
        // Each disc is built in three steps. The outlined side strip comes first. A pen-less fill
        // 2 units taller then hides the strip's top and bottom edges. Last come the bottom rim
        // ellipse and the top face ellipse.
        p.drawRect(QRectF(8, y + 6, 32, 8));
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(9, y + 5, 30, 10));
        p.setPen(outline());
        p.drawEllipse(QRectF(8, y + 10, 32, 8));
        p.drawEllipse(QRectF(8, y + 2, 32, 8));
    }
    return pixmap;
}

} // namespace Pictures
