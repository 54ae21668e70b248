/*
 * Draws the app's icons as vector paths, looked up by name. Each drawing is written for a square
 * of 24 by 24 units with y pointing down, and Symbols::paint() moves and scales the painter so
 * that this square fills the target. The small path builders at the top serve the drawings in the
 * table. Pixmaps, cached icons and SymbolView all go through paint(), so a changed drawing shows
 * in each of them, and a new symbol needs just one table entry.
 */
#include "app/Symbols.h"

#include "app/Palette.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <cmath>

namespace {

constexpr qreal kStroke = 1.7;

// Carries the painter, the one colour and the line weight into a drawing. Weight multiplies each
// stroke width, so 1.7 at weight 1.5 becomes 2.55 units, while filled shapes keep their size.
struct Pen {
    QPainter& p;
    QColor color;
    qreal weight;

    void stroke(const QPainterPath& path, qreal width = kStroke) const
    {
        QPen pen(color, width * weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    void fill(const QPainterPath& path) const
    {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(path);
    }
    // The area that a stroke of the path covers, for cutting marks out of filled shapes.
    QPainterPath outline(const QPainterPath& path, qreal width = kStroke) const
    {
        // Uses the same width, caps and joins as stroke(), so a mark cut out of a shape looks just
        // like one drawn with the pen and grows with the weight in the same way.
        QPainterPathStroker stroker;
        stroker.setWidth(width * weight);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        return stroker.createStroke(path);
    }
};

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& pt : points) {
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    return path;
}

// A path of steps: one point is a straight line to it (the first, where the path starts), three points a cubic
// curve through two control points to the last.
QPainterPath trace(std::initializer_list<std::initializer_list<QPointF>> steps, bool closed = false)
{
    QPainterPath path;
    for (const auto& step : steps) {
        // A path has to open with a one-point step: on an empty path cubicTo() would start its
        // curve at the origin. Steps hold one or three points, as anything but three is read as a
        // single point.
        const QPointF* p = step.begin();
        if (step.size() == 3)
            path.cubicTo(p[0], p[1], p[2]);
        else if (path.elementCount() == 0)
            path.moveTo(p[0]);
        else
            path.lineTo(p[0]);
    }
    if (closed) path.closeSubpath();
    return path;
}

// A point of an outline; with a radius, a rounded corner between two sides that run along the axes.
struct Vertex {
    qreal x;
    qreal y;
    qreal radius = 0;
};

// The angle of an axis direction, counter-clockwise from three o'clock as QPainterPath counts it.
qreal angleOf(QPointF direction)
{
    // Screen y grows downward while the angles count upward, so a negative y, which is up, gives
    // 90. The result is exact only for directions along an axis, as directionFrom() gives for
    // level or upright sides.
    if (direction.x() > 0) return 0;
    if (direction.y() < 0) return 90;
    if (direction.x() < 0) return 180;
    return 270;
}

QPointF directionFrom(const Vertex& from, const Vertex& to)
{
    // The sign of each difference, so the length of a side does not matter: from (3, 4.5) to (9.2,
    // 4.5) gives (1, 0). A sloping side would give two non-zero parts, which the quarter arcs
    // cannot follow, so corners next to one carry no radius.
    return QPointF((to.x > from.x) - (to.x < from.x), (to.y > from.y) - (to.y < from.y));
}

// A path through the vertices, each rounded corner drawn as a quarter arc that meets both sides.
QPainterPath outline(std::initializer_list<Vertex> list, bool closed = false)
{
    const std::vector<Vertex> v(list);
    QPainterPath path;
    // The list must not be empty. The radius of the first vertex is ignored, so a closed shape
    // with round corners starts at a point along a side instead of in a corner.
    path.moveTo(v.front().x, v.front().y);
    for (size_t i = 1; i < v.size(); ++i) {
        const Vertex& at = v[i];
        // A closed shape takes the first vertex as the neighbour of the last one, so the last
        // corner can be rounded too. In an open shape the last vertex has no neighbour and simply
        // ends the line.
        const Vertex* next = i + 1 < v.size() ? &v[i + 1] : closed ? &v.front() : nullptr;
        if (at.radius <= 0 || !next) {
            path.lineTo(at.x, at.y);
            continue;
        }
        const QPointF in = directionFrom(v[i - 1], at);
        const QPointF out = directionFrom(at, *next);
        const qreal side = 2 * at.radius;
        // The square around the full corner circle, placed on the inner side of the bend. For {9,
        // 3, 2}, reached going up and left going right, in is (0, -1) and out is (1, 0); both
        // differences are 1, so the box is (9, 3, 4, 4) with its centre at (11, 5).
        const QRectF box(out.x() - in.x() > 0 ? at.x : at.x - side, out.y() - in.y() > 0 ? at.y : at.y - side, side,
                         side);
        // The sign of the cross product tells the turn: up then right gives 0 * 0 - (-1) * 1 = 1,
        // a clockwise bend.
        const bool clockwise = in.x() * out.y() - in.y() * out.x() > 0; // on the screen, y pointing down
        // The arc begins opposite to the outgoing direction, where the circle touches the incoming
        // side, and arcTo() draws the straight line up to that point. In the same example it
        // starts at 180 degrees, at (9, 5), and turns by -90 to end at (11, 3).
        path.arcTo(box, angleOf(-out), clockwise ? -90 : 90);
    }
    if (closed) path.closeSubpath();
    return path;
}

QPainterPath roundedRect(qreal x, qreal y, qreal w, qreal h, qreal r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

QPainterPath circle(qreal cx, qreal cy, qreal r)
{
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}

QPainterPath arc(qreal cx, qreal cy, qreal r, qreal startDeg, qreal spanDeg)
{
    QPainterPath path;
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    // Starts the path on the arc itself; arcTo() alone would first draw a line from the origin to
    // it. Angles are in degrees, counter-clockwise from three o'clock.
    path.arcMoveTo(box, startDeg);
    path.arcTo(box, startDeg, spanDeg);
    return path;
}

QPainterPath shackle(qreal top, qreal legEnd, bool open)
{
    QPainterPath path;
    path.moveTo(8, 11);
    path.lineTo(8, top + 4);
    // The arch is a half circle 8 units wide, so it springs from the legs 4 units below its top;
    // the negative span leads it clockwise from the left leg over to the right one. With top 3.5
    // the legs meet it at 7.5. An open shackle ends its right leg 1.5 below that and ignores
    // legEnd.
    path.arcTo(QRectF(8, top, 8, 8), 180, -180);
    path.lineTo(16, open ? top + 5.5 : legEnd);
    return path;
}

QPainterPath cloud()
{
    // Runs right along the flat base and then back over the three bulges to the left. The last
    // curve ends at the starting point, so closing adds no visible line but joins the ends instead
    // of leaving two caps.
    return trace({{{7, 18.5}},
                  {{17.5, 18.5}},
                  {{20, 18.5}, {21.7, 16.6}, {21.7, 14.4}},
                  {{21.7, 12.3}, {20.1, 10.6}, {18, 10.5}},
                  {{17.4, 7.6}, {15.1, 5.6}, {12.2, 5.6}},
                  {{9.7, 5.6}, {7.7, 7.1}, {6.9, 9.4}},
                  {{4.3, 9.7}, {2.3, 11.7}, {2.3, 14.1}},
                  {{2.3, 16.5}, {4.3, 18.5}, {7, 18.5}}},
                 true);
}

QPainterPath eyeShape()
{
    // Mirrored about x = 12 and y = 12, with the corners at 2.5 and 21.5. Three symbols use this
    // shape with their own pupils, so a change here moves all of them.
    return trace({{{2.5, 12}},
                  {{5, 7.6}, {8.4, 5.6}, {12, 5.6}},
                  {{15.6, 5.6}, {19, 7.6}, {21.5, 12}},
                  {{19, 16.4}, {15.6, 18.4}, {12, 18.4}},
                  {{8.4, 18.4}, {5, 16.4}, {2.5, 12}}},
                 true);
}

QPainterPath arrowArc(qreal startDeg, qreal spanDeg)
{
    // An arc around the centre with an arrowhead at its end.
    const qreal cx = 12, cy = 12, r = 7.2;
    QPainterPath path = arc(cx, cy, r, startDeg, spanDeg);
    const qreal end = qDegreesToRadians(startDeg + spanDeg);
    // The sine is subtracted because screen y points down. For a start of 20 and a span of 140 the
    // arc ends at 160 degrees, which puts the tip near (5.2, 9.5).
    const QPointF tip(cx + r * std::cos(end), cy - r * std::sin(end));
    // Tangent in the direction of travel (spans are positive: counter-clockwise on screen).
    const QPointF tangent(-std::sin(end), -std::cos(end));
    // Points away from the centre, so the first barb lies outside the circle and the second inside
    // it. Both begin 3.4 units behind the tip, measured along the tangent.
    const QPointF normal(std::cos(end), -std::sin(end));
    const qreal len = 3.4;
    const QPointF back = tip - tangent * len;
    path.moveTo(back + normal * 2.6);
    path.lineTo(tip);
    path.lineTo(back - normal * 2.4);
    return path;
}

using Drawing = std::function<void(const Pen&)>;

const QHash<QString, Drawing>& table()
{
    // Built on the first call and kept until the program ends. The drawings capture nothing and
    // get all they need through the pen. A name listed twice would leave only the later drawing.
    static const QHash<QString, Drawing> drawings = {
        {QStringLiteral("lock"),
         [](const Pen& s) {
             s.stroke(shackle(3.5, 11, false));
             s.stroke(roundedRect(5, 11, 14, 10, 2.6));
             s.fill(circle(12, 16, 1.3));
         }},
        {QStringLiteral("lock.fill"),
         [](const Pen& s) {
             s.stroke(shackle(3.5, 11, false), 2.0);
             // The body starts half a unit above the ends of the shackle's legs, so it covers
             // their round caps.
             QPainterPath body = roundedRect(4.5, 10.5, 15, 11, 2.8);
             // The keyhole is cut out, not painted over: there is only one colour, and whatever
             // lies behind the icon has to show through.
             body = body.subtracted(circle(12, 16, 1.5));
             s.fill(body);
         }},
        {QStringLiteral("lock.open"),
         [](const Pen& s) {
             QPainterPath path;
             path.moveTo(8, 11);
             path.lineTo(8, 7.5);
             // The arch sits one unit higher than in the closed lock, and the right leg stops at
             // 7.5, well clear of the body that begins at 11. The left leg still reaches the body.
             path.arcTo(QRectF(8, 2.5, 8, 8), 180, -180);
             path.lineTo(16, 7.5);
             s.stroke(path);
             s.stroke(roundedRect(5, 11, 14, 10, 2.6));
             s.fill(circle(12, 16, 1.3));
         }},
        {QStringLiteral("lock.shield"),
         [](const Pen& s) {
             s.stroke(trace({{{12, 2.8}},
                             {{19.2, 5.8}},
                             {{19.2, 11}},
                             {{19.2, 15.8}, {16.2, 19.4}, {12, 21.2}},
                             {{7.8, 19.4}, {4.8, 15.8}, {4.8, 11}},
                             {{4.8, 5.8}}},
                            true));
             QPainterPath hoop;
             hoop.moveTo(10, 11.5);
             hoop.lineTo(10, 10);
             hoop.arcTo(QRectF(10, 8, 4, 4), 180, -180);
             hoop.lineTo(14, 11.5);
             s.stroke(hoop, 1.4);
             // Filled after the hoop and starting at 11.3, so it covers the leg ends at 11.5.
             s.fill(roundedRect(8.8, 11.3, 6.4, 5, 1.2));
         }},
        {QStringLiteral("plus"),
         [](const Pen& s) {
             s.stroke(polyline({{12, 5}, {12, 19}}), 2.0);
             s.stroke(polyline({{5, 12}, {19, 12}}), 2.0);
         }},
        {QStringLiteral("xmark"),
         [](const Pen& s) {
             s.stroke(polyline({{6, 6}, {18, 18}}), 2.0);
             s.stroke(polyline({{18, 6}, {6, 18}}), 2.0);
         }},
        {QStringLiteral("checkmark"),
         [](const Pen& s) {
             s.stroke(polyline({{5, 12.5}, {10, 17.5}, {19, 6.5}}), 2.1);
         }},
        {QStringLiteral("checkmark.circle.fill"),
         [](const Pen& s) {
             // Subtraction works on areas, so the line is first widened into one. The bare
             // polyline would count as the thin triangle between its three points.
             const QPainterPath mark = s.outline(polyline({{7.6, 12.4}, {10.8, 15.6}, {16.6, 8.8}}), 2.0);
             s.fill(circle(12, 12, 10).subtracted(mark));
         }},
        {QStringLiteral("xmark.circle.fill"),
         [](const Pen& s) {
             QPainterPath cross = polyline({{8.6, 8.6}, {15.4, 15.4}});
             // Both bars become one path with two separate lines, so a single subtraction cuts out
             // the whole cross.
             cross.addPath(polyline({{15.4, 8.6}, {8.6, 15.4}}));
             s.fill(circle(12, 12, 10).subtracted(s.outline(cross, 1.8)));
         }},
        {QStringLiteral("magnifyingglass"),
         [](const Pen& s) {
             s.stroke(circle(10.5, 10.5, 6.2));
             // The handle starts about 6.65 units from the lens's centre, just outside its radius
             // of 6.2, where the width of the ring and the round cap close the gap.
             s.stroke(polyline({{15.2, 15.2}, {20, 20}}), 2.0);
         }},
        {QStringLiteral("icloud"), [](const Pen& s) { s.stroke(cloud()); }},
        {QStringLiteral("icloud.slash"),
         [](const Pen& s) {
             const QPainterPath slash = polyline({{3.5, 3.5}, {20.5, 20.5}});
             // The cloud is cut as an area, so the two remaining parts are stroked along the cut
             // as well. At weight 1 the cut's edge lies 2.1 units from the middle of the slash and
             // its stroke reaches in to 1.25; the slash ends at 0.85, which leaves 0.4 clear.
             s.stroke(cloud().subtracted(s.outline(slash, 4.2)));
             s.stroke(slash);
         }},
        {QStringLiteral("icloud.and.arrow.down"),
         [](const Pen& s) {
             s.stroke(cloud());
             s.stroke(polyline({{12, 9.8}, {12, 15.6}}), 1.6);
             s.stroke(polyline({{9.6, 13.4}, {12, 15.8}, {14.4, 13.4}}), 1.6);
         }},
        {QStringLiteral("arrow.triangle.2.circlepath"),
         [](const Pen& s) {
             // Two arcs of 140 degrees, half a turn apart, leave a gap of 40 degrees after each
             // arrowhead: the first ends at 160 and the second starts at 200.
             s.stroke(arrowArc(20, 140));
             s.stroke(arrowArc(200, 140));
         }},
        {QStringLiteral("arrow.uturn.backward"),
         [](const Pen& s) {
             s.stroke(polyline({{9, 5}, {4.5, 9.5}, {9, 14}}));
             // The shaft starts at the tip of the arrowhead above, (4.5, 9.5), so the two have to
             // move together.
             s.stroke(trace({{{4.5, 9.5}},
                             {{14.5, 9.5}},
                             {{17.6, 9.5}, {19.8, 11.7}, {19.8, 14.6}},
                             {{19.8, 17.5}, {17.6, 19.6}, {14.5, 19.6}},
                             {{11, 19.6}}}));
         }},
        {QStringLiteral("eye"),
         [](const Pen& s) {
             s.stroke(eyeShape());
             s.stroke(circle(12, 12, 3.1));
         }},
        {QStringLiteral("eye.slash"),
         [](const Pen& s) {
             const QPainterPath slash = polyline({{4, 3.5}, {20, 20.5}});
             QPainterPath eye = eyeShape();
             eye.addPath(circle(12, 12, 3.1));
             const QPainterPath cut = s.outline(slash, 4.4);
             // Unlike the slashed cloud, the eye's lines are turned into an area before the cut
             // and then filled. They just stop at the gap, with no line along its edges.
             QPainterPath outline = s.outline(eye).subtracted(cut);
             s.fill(outline);
             s.stroke(slash);
         }},
        {QStringLiteral("doc.on.doc"),
         [](const Pen& s) {
             // The rear sheet is left open where the front one covers it: it ends at x = 15.5, the
             // front sheet's right edge, and starts just above that sheet's top at 7.
             s.stroke(outline({{9, 6.5}, {9, 3, 2}, {19, 3, 2}, {19, 17, 2}, {15.5, 17}}));
             s.stroke(roundedRect(5, 7, 10.5, 14, 2));
         }},
        {QStringLiteral("key.horizontal"),
         [](const Pen& s) {
             s.stroke(circle(7, 12, 4));
             s.stroke(polyline({{11, 12}, {21, 12}}));
             s.stroke(polyline({{17, 12}, {17, 15.2}}));
             s.stroke(polyline({{20.2, 12}, {20.2, 14.4}}));
         }},
        {QStringLiteral("note.text"),
         [](const Pen& s) {
             s.stroke(roundedRect(5, 3, 14, 18, 2.4));
             s.stroke(polyline({{8.5, 8}, {15.5, 8}}));
             s.stroke(polyline({{8.5, 12}, {15.5, 12}}));
             s.stroke(polyline({{8.5, 16}, {12.5, 16}}));
         }},
        {QStringLiteral("wifi"),
         [](const Pen& s) {
             s.stroke(arc(12, 18.5, 4.6, 45, 90), 1.9);
             s.stroke(arc(12, 18.5, 9.2, 45, 90), 1.9);
             // All three waves share one centre and grow by 4.6 units. The outer one starts at 48
             // and spans 84 degrees, not 45 and 90, which keeps it centred on 90 but a little
             // narrower, so its ends stay inside the square.
             s.stroke(arc(12, 18.5, 13.8, 48, 84), 1.9);
             s.fill(circle(12, 18.2, 1.5));
         }},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"),
         [](const Pen& s) {
             s.stroke(polyline({{7.5, 7}, {2.8, 12}, {7.5, 17}}));
             s.stroke(polyline({{16.5, 7}, {21.2, 12}, {16.5, 17}}));
             s.stroke(polyline({{13.8, 4.5}, {10.2, 19.5}}));
         }},
        {QStringLiteral("apple.logo"),
         [](const Pen& s) {
             // A plain apple fruit with a stem and a leaf.
             s.fill(trace({{{12, 8.3}},
                           {{9.2, 6.6}, {4.4, 7.4}, {4.4, 12.6}},
                           {{4.4, 17.2}, {7.8, 21.2}, {10, 21.2}},
                           {{11, 21.2}, {11.3, 20.7}, {12, 20.7}},
                           {{12.7, 20.7}, {13, 21.2}, {14, 21.2}},
                           {{16.2, 21.2}, {19.6, 17.2}, {19.6, 12.6}},
                           {{19.6, 7.4}, {14.8, 6.6}, {12, 8.3}}},
                          true));
             s.fill(trace({{{12.6, 6.8}}, {{12.4, 4.6}, {14, 2.8}, {16.4, 2.8}}, {{16.6, 5}, {15, 6.8}, {12.6, 6.8}}},
                          true));
         }},
        {QStringLiteral("touchid"),
         [](const Pen& s) {
             // Rings around one centre whose spans grow inward from 140 to 200 and 250 degrees.
             // Negative start angles lie below the centre on the right.
             s.stroke(arc(12, 13, 9.2, 20, 140), 1.5);
             s.stroke(arc(12, 13, 6.6, -20, 200), 1.5);
             s.stroke(arc(12, 13, 4, -60, 250), 1.5);
             s.stroke(polyline({{12, 11.5}, {12, 17}}), 1.5);
             s.stroke(arc(12, 13, 1.4, 0, 180), 1.5);
         }},
        {QStringLiteral("faceid"),
         [](const Pen& s) {
             for (int i = 0; i < 4; ++i) {
                 QTransform t;
                 // The steps apply to a point in reverse order: shift the centre to the origin,
                 // rotate, shift back. So one bracket, drawn for the top left, serves all corners;
                 // the first turn takes its end (3.5, 8.5) to (15.5, 3.5) at the top right.
                 t.translate(12, 12);
                 t.rotate(90 * i);
                 t.translate(-12, -12);
                 s.stroke(t.map(outline({{3.5, 8.5}, {3.5, 3.5, 3}, {8.5, 3.5}})));
             }
             s.stroke(polyline({{9, 9.2}, {9, 10.8}}));
             s.stroke(polyline({{15, 9.2}, {15, 10.8}}));
             s.stroke(polyline({{12.4, 9.5}, {12.4, 13.2}, {11.4, 13.2}}), 1.4);
             // From 220 to 320 degrees, centred on 270, which is the bottom of the circle and
             // gives the smile.
             s.stroke(arc(12, 13, 3.6, 220, 100));
         }},
        {QStringLiteral("opticid"),
         [](const Pen& s) {
             s.stroke(eyeShape());
             s.stroke(circle(12, 12, 3.4));
             s.fill(circle(12, 12, 1.2));
         }},
        {QStringLiteral("square.grid.2x2"),
         [](const Pen& s) {
             // Tiles of 6.5 at 4 and 13.5 cover 4 to 10.5 and 13.5 to 20, leaving 3 units between
             // them and 4 at each border.
             for (qreal x : {4.0, 13.5})
                 for (qreal y : {4.0, 13.5})
                     s.stroke(roundedRect(x, y, 6.5, 6.5, 1.6));
         }},
        {QStringLiteral("slider.horizontal.3"),
         [](const Pen& s) {
             const qreal rows[3] = {6, 12, 18};
             const qreal knobs[3] = {15, 8.5, 13};
             for (int i = 0; i < 3; ++i) {
                 // Each rail stops at the knob's radius of 2.2 on both sides, so the rings stay
                 // empty. In the first row, with its knob at 15, it runs from 3.5 to 12.8 and from
                 // 17.2 to 20.5.
                 s.stroke(polyline({{3.5, rows[i]}, {knobs[i] - 2.2, rows[i]}}));
                 s.stroke(polyline({{knobs[i] + 2.2, rows[i]}, {20.5, rows[i]}}));
                 s.stroke(circle(knobs[i], rows[i], 2.2));
             }
         }},
        {QStringLiteral("folder"),
         [](const Pen& s) {
             // Starts partway up the left side so that every real corner can be rounded, including
             // the last one, which closes towards this point. The two ends of the tab's slope have
             // no radius because that side does not run along an axis.
             s.stroke(outline({{3, 7.2},
                               {3, 4.5, 1.8},
                               {9.2, 4.5},
                               {11.2, 6.8},
                               {21, 6.8, 1.8},
                               {21, 17.7},
                               {21, 19.7, 1.8},
                               {3, 19.7, 1.8}},
                              true));
             s.stroke(polyline({{3, 10}, {21, 10}}));
         }},
        {QStringLiteral("trash"),
         [](const Pen& s) {
             s.stroke(polyline({{3.8, 6.2}, {20.2, 6.2}}));
             s.stroke(outline({{9, 6.2}, {9, 4.6}, {9, 3, 1.5}, {15, 3, 1.5}, {15, 6.2}}));
             // The sides lean inward, so the lower corners are given as curves; outline() rounds
             // only between sides along the axes.
             s.stroke(trace({{{5.8, 6.2}},
                             {{6.9, 19}},
                             {{7, 20.2}, {7.8, 21}, {9, 21}},
                             {{15, 21}},
                             {{16.2, 21}, {17, 20.2}, {17.1, 19}},
                             {{18.2, 6.2}}}));
             s.stroke(polyline({{10, 10}, {10.3, 17}}));
             s.stroke(polyline({{14, 10}, {13.7, 17}}));
         }},
        {QStringLiteral("gearshape"),
         [](const Pen& s) {
             QPainterPath gear;
             const int teeth = 8;
             for (int i = 0; i < teeth * 2; ++i) {
                 // Sixteen steps of 22.5 degrees alternate between tooth and gap. Step 0 runs from
                 // -5.625 to 16.875 degrees at radius 9.2, step 1 on to 39.375 at 7.4. As one step
                 // ends at the angle where the next begins, the line between them changes only the
                 // radius and forms the side of a tooth.
                 const qreal angle = (i * 180.0 / teeth - 90.0 / teeth / 2) * M_PI / 180.0;
                 const qreal next = ((i + 1) * 180.0 / teeth - 90.0 / teeth / 2) * M_PI / 180.0;
                 const qreal r = (i % 2 == 0) ? 9.2 : 7.4;
                 const QPointF a(12 + r * std::cos(angle), 12 + r * std::sin(angle));
                 const QPointF b(12 + r * std::cos(next), 12 + r * std::sin(next));
                 if (i == 0)
                     gear.moveTo(a);
                 else
                     gear.lineTo(a);
                 gear.lineTo(b);
             }
             gear.closeSubpath();
             s.stroke(gear, 1.5);
             s.stroke(circle(12, 12, 3.1));
         }},
        {QStringLiteral("pencil"),
         [](const Pen& s) {
             s.stroke(trace({{{15.6, 4.6}}, {{19.4, 8.4}}, {{8.6, 19.2}}, {{4, 20}}, {{4.8, 15.4}}}, true));
             // Both ends lie exactly on the long edges of the shaft, so they must be moved along
             // with it.
             s.stroke(polyline({{13.4, 6.8}, {17.2, 10.6}}));
         }},
        {QStringLiteral("tray"),
         [](const Pen& s) {
             s.stroke(outline({{3.2, 13.5},
                               {6.2, 5.5},
                               {17.8, 5.5},
                               {20.8, 13.5},
                               {20.8, 17.5},
                               {20.8, 19.5, 1.8},
                               {3.2, 19.5, 1.8}},
                              true));
             // Begins and ends at the outline's own points where the slopes meet the upright
             // sides, and dips in the middle.
             s.stroke(polyline({{3.2, 13.5}, {8.5, 13.5}, {9.6, 15.6}, {14.4, 15.6}, {15.5, 13.5}, {20.8, 13.5}}));
         }},
        {QStringLiteral("rectangle.and.text.magnifyingglass"),
         [](const Pen& s) {
             // Left open at the lower right, between (13, 18) and (21.5, 10.5), to make room for
             // the magnifier.
             s.stroke(outline({{13, 18},
                               {4.6, 18},
                               {2.5, 18, 2},
                               {2.5, 6.6},
                               {2.5, 4.5, 2},
                               {19.4, 4.5},
                               {21.5, 4.5, 2},
                               {21.5, 10.5}}),
                      1.5);
             s.stroke(polyline({{6, 8.8}, {14, 8.8}}), 1.5);
             s.stroke(polyline({{6, 12.4}, {10.5, 12.4}}), 1.5);
             s.stroke(circle(16.6, 15.2, 3.1), 1.5);
             s.stroke(polyline({{18.9, 17.5}, {21.3, 19.9}}), 1.8);
         }},
        // The item editor and the category and type sheets.
        {QStringLiteral("folder.badge.minus"),
         [](const Pen& s) {
             s.stroke(outline(
                 {{13, 19.5}, {3.5, 19.5, 2}, {3.5, 4.5, 2}, {9.2, 4.5}, {11.2, 6.8}, {20.5, 6.8, 2}, {20.5, 12.5}}));
             s.stroke(polyline({{3.5, 9.8}, {20.5, 9.8}}), 1.4);
             // The bar is cut out of the disc and centred on it at (18, 18). Its corner radius is
             // half its height, which makes the ends round. The folder's outline is left open to
             // make room for the disc.
             s.fill(circle(18, 18, 4.6).subtracted(roundedRect(15.6, 17.2, 4.8, 1.6, 0.8)));
         }},
        {QStringLiteral("chevron.down"),
         [](const Pen& s) {
             s.stroke(polyline({{6, 9}, {12, 15}, {18, 9}}), 2.2);
         }},
        {QStringLiteral("exclamationmark.circle"),
         [](const Pen& s) {
             s.stroke(circle(12, 12, 8.8));
             s.stroke(polyline({{12, 7.2}, {12, 13}}), 2.0);
             s.fill(circle(12, 16.4, 1.25));
         }},
        {QStringLiteral("info.circle"),
         [](const Pen& s) {
             s.stroke(circle(12, 12, 8.8));
             s.stroke(polyline({{12, 11}, {12, 16.6}}), 2.0);
             s.fill(circle(12, 7.7, 1.25));
         }},
    };
    return drawings;
}

} // namespace

namespace Symbols {

bool has(const QString& name)
{
    return table().contains(name);
}

QStringList names()
{
    QStringList list = table().keys();
    // A hash returns its keys in no fixed order, so sorting makes the list the same on each run.
    list.sort();
    return list;
}

bool paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color, qreal weight)
{
    const auto it = table().constFind(name);
    // An unknown name or an empty rectangle leaves the painter untouched; the caller learns of it
    // only from the result.
    if (it == table().constEnd() || rect.isEmpty()) return false;
    const qreal side = qMin(rect.width(), rect.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The largest centred square is used, so a drawing is never stretched. In a rectangle of 40 by
    // 16 at the origin the side is 16, the square starts at x = 12, and the scale is 16 / 24,
    // which makes a stroke of 1.7 about 1.13 wide.
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    it.value()(Pen{painter, color, weight});
    painter.restore();
    return true;
}

QPixmap pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio, qreal weight)
{
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    // Set before painting starts, so the painter works in logical units: size 16 at ratio 2 gives
    // 32 by 32 real pixels, yet the drawing still fills 0 to 16.
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content. For an unknown name nothing is drawn on top, and the
    // result stays fully transparent.
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paint(painter, name, QRectF(0, 0, size, size), color, weight);
    return pm;
}

QIcon icon(const QString& name, const QColor& color, int size)
{
    // Views rebuilt for every selected item ask for the same few icons again; drawn once each (GUI thread only).
    static QHash<QString, QIcon> drawn;
    // Covers all that can differ between two calls: rgba() includes the opacity, while the weight
    // is left at its default and both pixel ratios are drawn for each icon. A further parameter
    // that affects the drawing would have to join the key.
    const QString key = name + QLatin1Char('/') + QString::number(color.rgba(), 16) + QLatin1Char('/') +
                        QString::number(size);
    const auto found = drawn.constFind(key);
    if (found != drawn.cend()) return *found;
    QIcon result;
    for (qreal dpr : {1.0, 2.0})
        result.addPixmap(pixmap(name, color, size, dpr));
    // Bounds the cache, since colours and sizes can vary without limit. Clearing it costs only a
    // redraw: icons already handed out share their data and remain valid.
    if (drawn.size() >= 512) drawn.clear();
    drawn.insert(key, result);
    return result;
}

} // namespace Symbols

SymbolView::SymbolView(const QString& name, int size, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_size(size)
    , m_color([] { return Palette::secondaryLabel(); })
{
    // The colour is held as a function and asked at each painting, so a repaint is enough to pick
    // up a new palette.
    setFixedSize(size, size);
    // Clicks pass through to the widget beneath, so a symbol placed on a button does not block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString& name)
{
    if (m_name == name) return;
    m_name = name;
    update();
}

void SymbolView::setColorSource(std::function<QColor()> source)
{
    m_color = std::move(source);
    update();
}

void SymbolView::setWeight(qreal weight)
{
    m_weight = weight;
    update();
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // An empty function given to setColorSource() falls back to the default colour instead of
    // being called, which would throw.
    QColor color = m_color ? m_color() : Palette::secondaryLabel();
    // Applied to the colour after it has been asked for, so a disabled view is dimmed whatever its
    // source.
    if (!isEnabled()) color = Palette::withOpacity(color, 0.5);
    Symbols::paint(painter, m_name, QRectF(rect()), color, m_weight);
}
