/*
 * Draws the tool buttons' pictures in code. ButtonPicture finds a control name in a table and
 * hands the matching draw function to Picture, which gives it an antialiased painter over a blank,
 * transparent 29 by 29 image. Each draw function builds its picture from shared helpers: Stroke
 * for a paint mark, Tilted for a tool lying on the diagonal, and Handle, Arrow and Landscape. The
 * colour constants above are shared across the pictures. Most helpers leave the painter's pen and
 * brush changed, so each piece sets its own before drawing.
 */
#include "ui/tools/button_pictures.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace quillon {

namespace {

const QColor kInk(40, 40, 48);
const QColor kOutline(52, 52, 60);
const QColor kWood(176, 112, 60);
const QColor kMetal(170, 176, 186);
const QColor kWater(64, 150, 230);
const QColor kPaper(250, 250, 246);
const QColor kArrow(38, 110, 60);

using Draw = std::function<void(QPainter&)>;

QImage Picture(const Draw& draw) {
    // The image is filled transparent, so anything left undrawn shows the button face through it.
    QImage img(29, 29, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return img;
}

// Round caps and joins keep the thin outlines from showing sharp corners at this small size.
QPen Outline(double w = 1.0) { return QPen(kOutline, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A tool lying from the lower left to the upper right: the painter is turned
// so that the tool points down the x axis, tip at the origin.
void Tilted(QPainter& p, QPointF tip, const Draw& draw) {
    // save and restore bracket the turn, so the caller's transform, pen and brush are back in
    // place after the tool is drawn.
    p.save();
    p.translate(tip);
    // Qt's y axis grows downward, so turning by -45 degrees sends local +x up and to the right.
    // For example, a point 10 units along the tool from a tip at (8,21) lands near (15.1, 13.9).
    p.rotate(-45);
    draw(p);
    p.restore();
}

void Handle(QPainter& p, double from, double to, double half) {
    p.setPen(Outline());
    p.setBrush(kWood);
    // A corner radius equal to half the thickness makes both ends half circles, giving a pill from
    // x = from to x = to, centred on the tool's axis.
    p.drawRoundedRect(QRectF(from, -half, to - from, 2 * half), half, half);
}

// A stroke of paint: a wavy band along the bottom.
void Stroke(QPainter& p, const QColor& c, double width) {
    QPainterPath s;
    // The band runs from (4,24) to (19,23) along the bottom left, under where the tilted tools put
    // their tips.
    s.moveTo(4, 24);
    s.cubicTo(9, 19, 13, 28, 19, 23);
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(s);
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c, double width, double head) {
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    // The two back corners of the head sit head units back from the tip, 0.6 radians either side
    // of the shaft. For a rightward arrow (a = 0) with head 4.5, they land about 3.7 units back
    // and 2.5 units above and below.
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    const QPointF l(to.x() - head * std::cos(a - 0.6), to.y() - head * std::sin(a - 0.6));
    const QPointF r(to.x() - head * std::cos(a + 0.6), to.y() - head * std::sin(a + 0.6));
    p.setBrush(c);
    // A 1-unit pen in the same colour outlines the filled head, so its corners do not take the
    // shaft's wide round-capped pen.
    p.setPen(QPen(c, 1));
    p.drawPolygon(QPolygonF({to, l, r}));
}

// A small landscape picture in a frame.
void Landscape(QPainter& p, const QRectF& r) {
    p.setPen(Outline());
    p.setBrush(QColor(150, 200, 240));
    p.drawRect(r);
    QPainterPath hill;
    hill.moveTo(r.left(), r.bottom());
    // The hill's points are fractions of the frame, so the same shape scales to any rectangle.
    hill.lineTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.45);
    hill.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.7);
    hill.lineTo(r.left() + r.width() * 0.8, r.top() + r.height() * 0.5);
    hill.lineTo(r.right(), r.bottom());
    hill.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 150, 80));
    p.drawPath(hill);
    p.setBrush(QColor(250, 210, 60));
    // The sun sits a quarter of the width in from the right and 0.3 of the height down. Its 1.6
    // radius stays fixed whatever the frame's size.
    p.drawEllipse(QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.3), 1.6, 1.6);
    p.setPen(Outline());
    p.setBrush(Qt::NoBrush);
    // The frame is outlined again last, so the hill and sun do not cover its edge.
    p.drawRect(r);
}

void Pen(QPainter& p) {
    Stroke(p, kInk, 1.6);
    Tilted(p, QPointF(8, 21), [](QPainter& q) {
        QPainterPath nib;  // a fountain-pen nib with its slit
        nib.moveTo(0, 0);
        nib.lineTo(8, -3.5);
        nib.lineTo(8, 3.5);
        nib.closeSubpath();
        q.setPen(Outline());
        q.setBrush(kMetal);
        q.drawPath(nib);
        // The slit is a line along the nib's axis, drawn with the outline pen.
        q.drawLine(QPointF(1.5, 0), QPointF(6, 0));
        q.setBrush(kInk);
        q.drawRoundedRect(QRectF(8, -3.5, 15, 7), 2, 2);
    });
}

void WaterBrush(QPainter& p) {
    // An alpha of 170 out of 255 leaves the stroke partly see-through.
    Stroke(p, QColor(90, 160, 230, 170), 3.2);
    Tilted(p, QPointF(7, 20), [](QPainter& q) {
        QPainterPath tip;  // a round, pointed tip
        tip.moveTo(0, 0);
        tip.cubicTo(3, -3, 6, -2.6, 7, -2.2);
        tip.lineTo(7, 2.2);
        tip.cubicTo(6, 2.6, 3, 3, 0, 0);
        q.setPen(Outline());
        q.setBrush(QColor(60, 60, 70));
        q.drawPath(tip);
        q.setBrush(kMetal);
        q.drawRect(QRectF(7, -2.4, 4, 4.8));
        // The tip ends at x = 7, the ferrule spans 7 to 11 and the handle 11 to 22, so the pieces
        // abut along the tool's axis.
        Handle(q, 11, 22, 2);
    });
    QPainterPath drop;  // a water drop
    drop.moveTo(22, 12);
    drop.cubicTo(24.5, 16, 26, 18, 22, 20);
    // The drop is pointed at the top (22,12) and rounded below, reaching down to y = 20.
    drop.cubicTo(18, 18, 19.5, 16, 22, 12);
    p.setPen(QPen(kWater.darker(140), 0.8));
    p.setBrush(kWater);
    p.drawPath(drop);
}

void Ink(QPainter& p) {
    // An ink bottle with a drop falling on a blot.
    p.setPen(Outline());
    p.setBrush(QColor(30, 40, 90));
    QPainterPath bottle;
    bottle.moveTo(7, 25);
    bottle.lineTo(7, 15);
    bottle.cubicTo(7, 12, 11, 11, 11, 9);
    bottle.lineTo(17, 9);
    bottle.cubicTo(17, 11, 21, 12, 21, 15);
    bottle.lineTo(21, 25);
    bottle.closeSubpath();
    p.drawPath(bottle);
    p.setBrush(QColor(120, 80, 50));
    p.drawRect(QRectF(10.5, 4.5, 7, 4.5));
    p.setBrush(kPaper);
    p.drawRect(QRectF(9, 17, 10, 5));
    p.setPen(QPen(QColor(30, 40, 90), 1));
    p.drawLine(QPointF(11, 19.5), QPointF(17, 19.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 110));
    // This translucent white strip along the bottle's left side is a highlight; it has no pen, so
    // it has no outline.
    p.drawRect(QRectF(8.5, 14, 1.5, 10));
}

void GelBrush(QPainter& p) {
    // A thick, glossy, raised stroke under a flat brush.
    QPainterPath blob;
    blob.moveTo(3, 25);
    blob.cubicTo(6, 19, 13, 27, 18, 21);
    p.setPen(QPen(QColor(190, 60, 40), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(blob);
    p.setPen(QPen(QColor(255, 190, 170), 1.2, Qt::SolidLine, Qt::RoundCap));
    // The same path, shifted half a unit left and 1.3 units up and drawn thin and pale, reads as a
    // shine on the thick stroke.
    p.drawPath(blob.translated(-0.5, -1.3));
    Tilted(p, QPointF(12, 17), [](QPainter& q) {
        q.setPen(Outline());
        q.setBrush(QColor(200, 70, 50));
        q.drawRect(QRectF(0, -3.5, 4, 7));
        q.setBrush(kMetal);
        q.drawRect(QRectF(4, -3.5, 4, 7));
        Handle(q, 8, 19, 2);
    });
}

void Pan(QPainter& p) {
    const QPointF c(14.5, 14.5);
    // Four arrows, each 10.5 units long, run out from the centre along the axes. The disc is drawn
    // after them so it covers the point where their shafts meet.
    for (const QPointF d : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)})
        Arrow(p, c, c + 10.5 * d, kOutline, 1.6, 4.5);
    p.setPen(Outline());
    p.setBrush(kPaper);
    p.drawEllipse(c, 2.5, 2.5);
}

void Zoom(QPainter& p) {
    // A magnifier with a plus, between arrows to the left and right.
    p.setPen(QPen(kOutline, 3.2, Qt::SolidLine, Qt::RoundCap));
    // The handle is drawn before the lens, so the lens covers the handle's inner end.
    p.drawLine(QPointF(17.5, 17.5), QPointF(24, 24));
    p.setPen(QPen(kOutline, 1.6));
    p.setBrush(QColor(210, 230, 250));
    p.drawEllipse(QPointF(12.5, 12.5), 7, 7);
    p.setPen(QPen(kOutline, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 12.5), QPointF(15.5, 12.5));
    p.drawLine(QPointF(12.5, 9.5), QPointF(12.5, 15.5));
}

void ActualSize(QPainter& p) {
    p.setPen(Outline());
    p.setBrush(kPaper);
    p.drawRect(QRectF(3.5, 6.5, 22, 16));
    QFont f("Arial");
    // Pixel size keeps the text at 11 pixels inside the fixed 29-pixel image, independent of
    // screen resolution.
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRectF(3.5, 6.5, 22, 16), Qt::AlignCenter, "1:1");
}

void FitToWindow(QPainter& p) {
    p.setPen(Outline());
    p.setBrush(kPaper);
    p.drawRect(QRectF(2.5, 2.5, 24, 24));
    Landscape(p, QRectF(9.5, 10.5, 10, 8));
    const QPointF c(14.5, 14.5);
    // Each arrow runs from 6.5 to 10 units out along a diagonal, pointing from the small landscape
    // toward the sheet's corners.
    for (const QPointF d : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)})
        Arrow(p, c + QPointF(6.5 * d.x(), 6.5 * d.y()), c + QPointF(10 * d.x(), 10 * d.y()), kArrow, 1.3, 3.2);
}

void GetImage(QPainter& p) {
    Landscape(p, QRectF(3.5, 12.5, 22, 13));
    Arrow(p, QPointF(14.5, 2), QPointF(14.5, 12), kArrow, 2.2, 5);
}

void SendImage(QPainter& p) {
    Landscape(p, QRectF(3.5, 12.5, 22, 13));
    // The same landscape as GetImage, but with an orange arrow leaving upward instead of a green
    // one coming down.
    Arrow(p, QPointF(14.5, 13), QPointF(14.5, 2.5), QColor(180, 90, 30), 2.2, 5);
}

void Undo(QPainter& p) {
    // A counter-clockwise arrow, turning back to the left.
    QPainterPath arc;
    arc.moveTo(8, 13);
    arc.cubicTo(11, 6, 23, 6, 23, 15);
    arc.cubicTo(23, 21, 17, 24, 12, 23);
    p.setPen(QPen(QColor(40, 80, 160), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 80, 160));
    // A filled triangle at the arc's start (8,13) makes the arrowhead.
    p.drawPolygon(QPolygonF({QPointF(3.5, 8.5), QPointF(11.5, 10), QPointF(5.5, 16.5)}));
}

void Clear(QPainter& p) {
    // A blank sheet under an eraser.
    p.setPen(Outline());
    p.setBrush(kPaper);
    QPainterPath sheet;
    sheet.moveTo(5.5, 3.5);
    sheet.lineTo(18.5, 3.5);
    sheet.lineTo(23.5, 8.5);
    sheet.lineTo(23.5, 25.5);
    sheet.lineTo(5.5, 25.5);
    sheet.closeSubpath();
    p.drawPath(sheet);
    // These two lines mark the fold of the sheet's cut corner.
    p.drawLine(QPointF(18.5, 3.5), QPointF(18.5, 8.5));
    p.drawLine(QPointF(18.5, 8.5), QPointF(23.5, 8.5));
    Tilted(p, QPointF(9, 22), [](QPainter& q) {
        q.setPen(Outline());
        q.setBrush(QColor(240, 120, 140));
        q.drawRoundedRect(QRectF(0, -4, 7, 8), 1.5, 1.5);
        q.setBrush(QColor(70, 110, 190));
        q.drawRoundedRect(QRectF(7, -4, 9, 8), 1.5, 1.5);
    });
}

}  // namespace

QImage ButtonPicture(const QString& control) {
    // Names are matched exactly. Any name not in the table, kv_button5 and kv_button10 among them,
    // gives a null QImage.
    static const struct { const char* name; void (*draw)(QPainter&); } kPictures[] = {
        {"kv_button1", Undo},       {"kv_button2", Clear},       {"kv_button3", GetImage},
        {"kv_button4", SendImage},  {"kv_button6", Ink},         {"kv_button7", GelBrush},
        {"kv_button8", Pen},        {"kv_button9", WaterBrush},  {"kv_button11", ActualSize},
        {"kv_button12", FitToWindow}, {"kv_button13", Pan},      {"kv_button14", Zoom},
    };
    for (const auto& pic : kPictures)
        if (control == pic.name) return Picture(pic.draw);
    return QImage();
}

}  // namespace quillon
