/*
 * Builds chat bubble outlines as QPainterPaths from constant tables of drawing steps. Each point
 * in a table is an offset from one edge of the target rectangle, and resolve turns it into a
 * position only when a path is built. So corner curves keep a fixed size while straight runs
 * stretch with the rectangle. BubbleShape::path picks leftPath or rightPath from the direction.
 * Each shape then does one of three things: it replays its table as is, replays it reflected left
 * to right with optional per-step replacements, or adds a plain rectangle. makeBubbleShape maps a
 * theme to its shape class.
 */
#include "themes/bubbleshape.h"

#include <cstdint>
#include <span>

// The outlines are kept as tables of drawing steps rather than code: each coordinate is an
// edge of the rectangle plus or minus a constant, which is how the outlines were measured,
// and a right outline is usually the reflection of the left one, with a few steps replaced.

namespace {

// min is the left or top edge and max the right or bottom edge, depending on which axis the Coord
// sits in.
enum class Edge : std::uint8_t { min, max };

// A coordinate on one axis: `min` edge plus offset, or `max` edge minus offset.
struct Coord
{
    Edge edge;
    // Added to min and subtracted from max, so a positive offset moves into the rectangle from
    // either edge. A negative one, as in a few control points below, lies outside it.
    double offset;
};

// x = minX + c, x = maxX - c, y = minY + c, y = maxY - c.
// clang-format off
constexpr Coord L(double c) { return {Edge::min, c}; }
constexpr Coord R(double c) { return {Edge::max, c}; }
// T and B build the same values as L and R. The letter only records the intended axis, and nothing
// checks that a T sits in a y slot.
constexpr Coord T(double c) { return {Edge::min, c}; }
constexpr Coord B(double c) { return {Edge::max, c}; }
// clang-format on

struct Point
{
    // Each axis carries its own edge, so a point can hug the right edge and the top edge at once,
    // as in {R(18.78), T(0.5)}.
    Coord x;
    Coord y;
};

enum class Op : std::uint8_t { move, line, curve };

// Listed as measured: the end point first, then the two control points of a curve.
struct Step
{
    // move and line read only `to`; curve also reads both control points.
    Op op;
    Point to;
    // Default to the min edge with offset 0. Move and line steps leave them so, and addStep never
    // reads them for those ops.
    Point control1{};
    Point control2{};
};

// A step of a right outline that is not the reflection of the left one; `step` counts from 1.
struct Override
{
    // Compared against index + 1 in addMirroredOutline, so a 0 or a number past the table's length
    // is never applied.
    int step;
    // Used exactly as written, not reflected, so its coordinates must already be those of the
    // right outline.
    Step replacement;
};

// Example: with left 10 and right 110, L(25.22) gives 35.22 and R(18.78) gives 91.22; L(-0.05)
// gives 9.95.
double resolve(Coord c, double min, double max)
{
    return c.edge == Edge::min ? min + c.offset : max - c.offset;
}

// QRectF's right() and bottom() are x + width and y + height, so R(0) and B(0) lie exactly on the
// rectangle's far sides.
QPointF resolve(const Point& p, const QRectF& r)
{
    return {resolve(p.x, r.left(), r.right()), resolve(p.y, r.top(), r.bottom())};
}

// The reflection about the rectangle's vertical centre line: left and right edges swap.
Point mirrored(const Point& p)
{
    // Only the x edge flips and the offset stays: L(25.22) becomes R(25.22). The y coordinate is
    // untouched, so a point near the top stays near the top.
    return {{p.x.edge == Edge::min ? Edge::max : Edge::min, p.x.offset}, p.y};
}

// Control points are reflected too, also for move and line steps, where they are the unused
// defaults.
Step mirrored(const Step& s)
{
    return {s.op, mirrored(s.to), mirrored(s.control1), mirrored(s.control2)};
}

void addStep(QPainterPath& path, const QRectF& r, const Step& s)
{
    switch (s.op) {
    case Op::move:
        path.moveTo(resolve(s.to, r));
        break;
    case Op::line:
        path.lineTo(resolve(s.to, r));
        break;
    // The tables list the end point first, while cubicTo takes both control points first and the
    // end point last, so the order is swapped here.
    case Op::curve:
        path.cubicTo(resolve(s.control1, r), resolve(s.control2, r), resolve(s.to, r));
        break;
    }
}

// Appends steps in table order and never closes the subpath. Filling a path still closes each
// subpath with a straight line from its last point back to its first.
void addOutline(QPainterPath& path, const QRectF& r, std::span<const Step> steps)
{
    for (const Step& s : steps)
        addStep(path, r, s);
}

void addMirroredOutline(QPainterPath& path, const QRectF& r, std::span<const Step> steps,
                        std::span<const Override> overrides = {})
{
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Override* replaced = nullptr;
        // For each step the whole override list is scanned and the last entry with a matching
        // number wins. A duplicated step number is therefore allowed, but only its final entry
        // counts.
        for (const Override& o : overrides) {
            if (static_cast<std::size_t>(o.step) == i + 1)
                replaced = &o;
        }
        // An override replaces the reflected step entirely; its own coordinates are not reflected.
        addStep(path, r, replaced ? replaced->replacement : mirrored(steps[i]));
    }
}

// Drawn as is for the left bubble and reflected for the right. The top line runs from R(18.78) to
// L(25.22), so a rectangle narrower than 18.78 + 25.22 = 44 makes it run backwards.
constexpr Step whatsAppLeft[] = {
    {Op::move, {R(18.78), T(0.5)}},
    {Op::line, {L(25.22), T(0.5)}},
    {Op::curve, {L(14.95), T(1.28)}, {L(19.95), T(0.5)}, {L(17.32), T(0.5)}},
    {Op::line, {L(14.49), T(1.4)}},
    {Op::curve, {L(7.83), T(8.06)}, {L(11.4), T(2.52)}, {L(8.96), T(4.96)}},
    {Op::curve, {L(6.94), T(18.79)}, {L(6.94), T(10.89)}, {L(6.94), T(13.52)}},
    {Op::line, {L(6.94), B(18.79)}},
    {Op::curve, {L(0.5), B(0.5)}, {L(6.94), B(13.52)}, {L(7.86), B(6.94)}},
    {Op::curve, {L(11.54), B(3.26)}, {L(0.5), B(0.5)}, {L(8.78), B(1.42)}},
    {Op::curve, {L(14.49), B(1.4)}, {L(12.51), B(2.45)}, {L(13.27), B(1.84)}},
    {Op::curve, {L(25.22), B(0.5)}, {L(17.32), B(0.5)}, {L(19.95), B(0.5)}},
    {Op::line, {R(18.78), B(0.5)}},
    {Op::curve, {R(8.51), B(1.28)}, {R(13.52), B(0.5)}, {R(10.88), B(0.5)}},
    {Op::line, {R(8.05), B(1.4)}},
    {Op::curve, {R(1.4), B(8.06)}, {R(4.96), B(2.52)}, {R(2.52), B(4.96)}},
    {Op::curve, {R(0.5), B(18.79)}, {R(0.5), B(10.89)}, {R(0.5), B(13.52)}},
    {Op::line, {R(0.5), T(18.79)}},
    {Op::curve, {R(1.28), T(8.52)}, {R(0.5), T(13.52)}, {R(0.5), T(10.89)}},
    {Op::line, {R(1.4), T(8.06)}},
    {Op::curve, {R(8.05), T(1.4)}, {R(2.52), T(4.96)}, {R(4.96), T(2.52)}},
    {Op::curve, {R(18.78), T(0.5)}, {R(10.88), T(0.5)}, {R(13.52), T(0.5)}},
};

// Step 10 goes to L(-0.05), B(0.01), just outside the left edge. The next curve's first control
// point, L(4), B(-0.5), lies below the bottom edge.
constexpr Step iMessageLeft[] = {
    {Op::move, {L(25), B(0)}},
    {Op::line, {R(20), B(0)}},
    {Op::curve, {R(0), B(20)}, {R(8), B(0)}, {R(0), B(8)}},
    {Op::line, {R(0), T(20)}},
    {Op::curve, {R(20), T(0)}, {R(0), T(8)}, {R(8), T(0)}},
    {Op::line, {L(20), T(0)}},
    {Op::curve, {L(4), T(20)}, {L(11), T(0)}, {L(4), T(8)}},
    {Op::line, {L(4), B(11)}},
    {Op::curve, {L(0), B(0)}, {L(4), B(1)}, {L(0), B(0)}},
    {Op::line, {L(-0.05), B(0.01)}},
    {Op::curve, {L(11), B(4)}, {L(4), B(-0.5)}, {L(8), B(1)}},
    {Op::curve, {L(25), B(0)}, {L(16), B(0)}, {L(20), B(0)}},
};

// Starts on the top-left corner with no rounding there and ends on the top edge at R(19.87). A
// fill closes that gap with a straight line along the top.
constexpr Step viberLeft[] = {
    {Op::move, {L(0), T(0)}},
    {Op::line, {L(0), B(19.87)}},
    {Op::curve, {L(0.85), B(8.71)}, {L(0), B(14.15)}, {L(0), B(11.29)}},
    {Op::line, {L(0.97), B(8.21)}},
    {Op::curve, {L(8.21), B(0.97)}, {L(2.2), B(4.85)}, {L(4.85), B(2.2)}},
    {Op::curve, {L(19.87), B(0)}, {L(11.29), B(0)}, {L(14.15), B(0)}},
    {Op::line, {R(19.87), B(0)}},
    {Op::curve, {R(8.71), B(0.85)}, {R(14.15), B(0)}, {R(11.29), B(0)}},
    {Op::line, {R(8.21), B(0.97)}},
    {Op::curve, {R(0.97), B(8.21)}, {R(4.85), B(2.2)}, {R(2.2), B(4.85)}},
    {Op::curve, {R(0), B(19.87)}, {R(0), B(11.29)}, {R(0), B(14.15)}},
    {Op::line, {R(0), T(19.87)}},
    {Op::curve, {R(0.85), T(8.71)}, {R(0), T(14.15)}, {R(0), T(11.29)}},
    {Op::line, {R(0.97), T(8.21)}},
    {Op::curve, {R(8.21), T(0.97)}, {R(2.2), T(4.85)}, {R(4.85), T(2.2)}},
    {Op::curve, {R(19.87), T(0)}, {R(11.29), T(0)}, {R(14.15), T(0)}},
};

// Passed unreflected by both direction methods below, so the left and right bubbles are the same
// outline.
constexpr Step signalOutline[] = {
    {Op::move, {L(25.99), T(0)}},
    {Op::line, {R(25.99), T(0)}},
    {Op::curve, {R(11.39), T(1.11)}, {R(18.5), T(0)}, {R(14.76), T(0)}},
    {Op::line, {R(10.74), T(1.27)}},
    {Op::curve, {R(1.27), T(10.74)}, {R(6.34), T(2.87)}, {R(2.87), T(6.34)}},
    {Op::curve, {R(0), T(25.99)}, {R(0), T(14.76)}, {R(0), T(18.5)}},
    {Op::line, {R(0), B(25.99)}},
    {Op::curve, {R(1.11), B(11.39)}, {R(0), B(18.5)}, {R(0), B(14.76)}},
    {Op::line, {R(1.27), B(10.74)}},
    {Op::curve, {R(10.74), B(1.27)}, {R(2.87), B(6.34)}, {R(6.34), B(2.87)}},
    {Op::curve, {R(25.99), B(0)}, {R(14.76), B(0)}, {R(18.5), B(0)}},
    {Op::line, {L(25.99), B(0)}},
    {Op::curve, {L(11.39), B(1.11)}, {L(18.5), B(0)}, {L(14.76), B(0)}},
    {Op::line, {L(10.74), B(1.27)}},
    {Op::curve, {L(1.27), B(10.74)}, {L(6.34), B(2.87)}, {L(2.87), B(6.34)}},
    {Op::curve, {L(0), B(25.99)}, {L(0), B(14.76)}, {L(0), B(18.5)}},
    {Op::line, {L(0), T(25.99)}},
    {Op::curve, {L(1.11), T(11.39)}, {L(0), T(18.5)}, {L(0), T(14.76)}},
    {Op::line, {L(1.27), T(10.74)}},
    {Op::curve, {L(10.74), T(1.27)}, {L(2.87), T(6.34)}, {L(6.34), T(2.87)}},
    {Op::curve, {L(25.99), T(0)}, {L(14.76), T(0)}, {L(18.5), T(0)}},
};

// Shared by both directions. Its top corners reach T(29.54) where the bottom ones reach B(29.04),
// so the outline is not symmetric top to bottom.
constexpr Step messengerOutline[] = {
    {Op::move, {L(29.04), T(0.5)}},
    {Op::line, {R(29.04), T(0.5)}},
    {Op::curve, {R(12.73), T(1.74)}, {R(20.68), T(0.5)}, {R(16.5), T(0.5)}},
    {Op::line, {R(12), T(1.92)}},
    {Op::curve, {R(1.42), T(12.5)}, {R(7.08), T(3.71)}, {R(3.21), T(7.58)}},
    {Op::curve, {R(0), T(29.54)}, {R(0), T(17)}, {R(0), T(21.18)}},
    {Op::line, {R(0), B(29.04)}},
    {Op::curve, {R(1.24), B(12.73)}, {R(0), B(20.68)}, {R(0), B(16.5)}},
    {Op::line, {R(1.42), B(12)}},
    {Op::curve, {R(12), B(1.42)}, {R(3.21), B(7.08)}, {R(7.08), B(3.21)}},
    {Op::curve, {R(29.04), B(0)}, {R(16.5), B(0)}, {R(20.68), B(0)}},
    {Op::line, {L(29.04), B(0)}},
    {Op::curve, {L(12.73), B(1.24)}, {L(20.68), B(0)}, {L(16.5), B(0)}},
    {Op::line, {L(12), B(1.42)}},
    {Op::curve, {L(1.42), B(12)}, {L(7.08), B(3.21)}, {L(3.21), B(7.08)}},
    {Op::curve, {L(0), B(29.04)}, {L(0), B(16.5)}, {L(0), B(20.68)}},
    {Op::line, {L(0), T(29.54)}},
    {Op::curve, {L(1.24), T(13.23)}, {L(0), T(21.18)}, {L(0), T(17)}},
    {Op::line, {L(1.42), T(12.5)}},
    {Op::curve, {L(12), T(1.92)}, {L(3.21), T(7.58)}, {L(7.08), T(3.71)}},
    {Op::curve, {L(29.04), T(0.5)}, {L(16.5), T(0.5)}, {L(20.68), T(0.5)}},
};

// Shared by both directions. The right side runs at R(0.5) and the left at L(0), and the left
// corner offsets are 0.5 smaller in x (6.31 against 6.81).
constexpr Step zaloOutline[] = {
    {Op::move, {L(15.29), T(0.5)}},
    {Op::line, {R(15.79), T(0.5)}},
    {Op::curve, {R(7.2), T(1.15)}, {R(11.38), T(0.5)}, {R(9.18), T(0.5)}},
    {Op::line, {R(6.81), T(1.25)}},
    {Op::curve, {R(1.25), T(6.81)}, {R(4.23), T(2.19)}, {R(2.19), T(4.23)}},
    {Op::curve, {R(0.5), T(15.79)}, {R(0.5), T(9.18)}, {R(0.5), T(11.38)}},
    {Op::line, {R(0.5), B(15.79)}},
    {Op::curve, {R(1.15), B(7.2)}, {R(0.5), B(11.38)}, {R(0.5), B(9.18)}},
    {Op::line, {R(1.25), B(6.81)}},
    {Op::curve, {R(6.81), B(1.25)}, {R(2.19), B(4.23)}, {R(4.23), B(2.19)}},
    {Op::curve, {R(15.79), B(0.5)}, {R(9.18), B(0.5)}, {R(11.38), B(0.5)}},
    {Op::line, {L(15.29), B(0.5)}},
    {Op::curve, {L(6.7), B(1.15)}, {L(10.88), B(0.5)}, {L(8.68), B(0.5)}},
    {Op::line, {L(6.31), B(1.25)}},
    {Op::curve, {L(0.75), B(6.81)}, {L(3.73), B(2.19)}, {L(1.69), B(4.23)}},
    {Op::curve, {L(0), B(15.79)}, {L(0), B(9.18)}, {L(0), B(11.38)}},
    {Op::line, {L(0), T(15.79)}},
    {Op::curve, {L(0.65), T(7.2)}, {L(0), T(11.38)}, {L(0), T(9.18)}},
    {Op::line, {L(0.75), T(6.81)}},
    {Op::curve, {L(6.31), T(1.25)}, {L(1.69), T(4.23)}, {L(3.73), T(2.19)}},
    {Op::curve, {L(15.29), T(0.5)}, {L(8.68), T(0.5)}, {L(10.88), T(0.5)}},
};

// Steps 6 and 7 go out to L(0), T(1) and back in to L(4.8), T(10.39), a tail at a fixed distance
// from the top. The straight left side then runs at L(3).
constexpr Step lineLeft[] = {
    {Op::move, {R(27.51), T(0.3)}},
    {Op::line, {L(30.21), T(0.3)}},
    {Op::curve, {L(14.92), T(1.47)}, {L(22.38), T(0.3)}, {L(18.46), T(0.3)}},
    {Op::line, {L(14.24), T(1.63)}},
    {Op::curve, {L(9.45), T(4.35)}, {L(12.48), T(2.27)}, {L(10.87), T(3.2)}},
    {Op::curve, {L(0), T(1)}, {L(9.45), T(4.35)}, {L(5), T(5)}},
    {Op::curve, {L(4.8), T(10.39)}, {L(1), T(7)}, {L(4.8), T(10.39)}},
    {Op::curve, {L(4.33), T(11.54)}, {L(4.63), T(10.77)}, {L(4.48), T(11.15)}},
    {Op::curve, {L(3), T(27.51)}, {L(3), T(15.76)}, {L(3), T(19.68)}},
    {Op::line, {L(3), B(27.51)}},
    {Op::curve, {L(4.17), B(12.22)}, {L(3), B(19.68)}, {L(3), B(15.76)}},
    {Op::line, {L(4.33), B(11.54)}},
    {Op::curve, {L(14.24), B(1.63)}, {L(6.01), B(6.94)}, {L(9.64), B(3.31)}},
    {Op::curve, {L(30.21), B(0.3)}, {L(18.46), B(0.3)}, {L(22.38), B(0.3)}},
    {Op::line, {R(27.51), B(0.3)}},
    {Op::curve, {R(12.22), B(1.47)}, {R(19.68), B(0.3)}, {R(15.76), B(0.3)}},
    {Op::line, {R(11.54), B(1.63)}},
    {Op::curve, {R(1.63), B(11.54)}, {R(6.94), B(3.31)}, {R(3.31), B(6.94)}},
    {Op::curve, {R(0.3), B(27.51)}, {R(0.3), B(15.76)}, {R(0.3), B(19.68)}},
    {Op::line, {R(0.3), T(27.51)}},
    {Op::curve, {R(1.47), T(12.22)}, {R(0.3), T(19.68)}, {R(0.3), T(15.76)}},
    {Op::line, {R(1.63), T(11.54)}},
    {Op::curve, {R(11.54), T(1.63)}, {R(3.31), T(6.94)}, {R(6.94), T(3.31)}},
    {Op::curve, {R(27.51), T(0.3)}, {R(15.76), T(0.3)}, {R(19.68), T(0.3)}},
};

// As in the table above, steps 6 and 7 swing out to L(0), T(2) and back before the left side
// settles at L(2.3).
constexpr Step kakaoLeft[] = {
    {Op::move, {R(23.43), T(0.6)}},
    {Op::line, {L(25.23), T(0.6)}},
    {Op::curve, {L(12.35), T(1.58)}, {L(18.63), T(0.6)}, {L(15.33), T(0.6)}},
    {Op::line, {L(11.77), T(1.72)}},
    {Op::curve, {L(6.94), T(4.72)}, {L(9.95), T(2.39)}, {L(8.31), T(3.41)}},
    {Op::curve, {L(0), T(2)}, {L(6.94), T(4.72)}, {L(5), T(2)}},
    {Op::curve, {L(2.25), T(8.66)}, {L(1.34), T(2.9)}, {L(1.97), T(5.76)}},
    {Op::curve, {L(2.43), T(15.84)}, {L(2.6), T(12.23)}, {L(2.43), T(15.84)}},
    {Op::curve, {L(2.3), T(23.53)}, {L(2.3), T(17.9)}, {L(2.3), T(20.33)}},
    {Op::line, {L(2.3), B(23.83)}},
    {Op::curve, {L(3.28), B(10.95)}, {L(2.3), B(17.23)}, {L(2.3), B(13.93)}},
    {Op::line, {L(3.42), B(10.37)}},
    {Op::curve, {L(11.77), B(2.02)}, {L(4.84), B(6.49)}, {L(7.89), B(3.44)}},
    {Op::curve, {L(25.23), B(0.9)}, {L(15.33), B(0.9)}, {L(18.63), B(0.9)}},
    {Op::line, {R(23.43), B(0.9)}},
    {Op::curve, {R(10.55), B(1.88)}, {R(16.83), B(0.9)}, {R(13.53), B(0.9)}},
    {Op::line, {R(9.97), B(2.02)}},
    {Op::curve, {R(1), B(10)}, {R(6.09), B(3.44)}, {R(2.41), B(6.12)}},
    {Op::curve, {R(0.5), B(23.83)}, {R(-0.12), B(13.55)}, {R(0.5), B(17.23)}},
    {Op::line, {R(0.5), T(23.53)}},
    {Op::curve, {R(1.48), T(10.65)}, {R(0.5), T(16.93)}, {R(0.5), T(13.63)}},
    {Op::line, {R(1.62), T(10.07)}},
    {Op::curve, {R(9.97), T(1.72)}, {R(3.04), T(6.19)}, {R(6.09), T(3.14)}},
    {Op::curve, {R(23.43), T(0.6)}, {R(13.53), T(0.6)}, {R(16.83), T(0.6)}},
};

// Steps 7 to 10 are straight lines forming a pointed tail on the left side, from L(4), T(14) out
// to L(0), T(18) and back to L(4), T(22). It sits at the same distance from the top however tall
// the rectangle is.
constexpr Step wechatLeft[] = {
    {Op::move, {R(4.59), T(0)}},
    {Op::line, {L(8.59), T(0)}},
    {Op::curve, {L(6.01), T(0.2)}, {L(7.27), T(0)}, {L(6.61), T(0)}},
    {Op::line, {L(5.89), T(0.22)}},
    {Op::curve, {L(4.22), T(1.89)}, {L(5.12), T(0.51)}, {L(4.51), T(1.12)}},
    {Op::curve, {L(4), T(4.59)}, {L(4), T(2.61)}, {L(4), T(3.27)}},
    {Op::line, {L(4), T(14)}},
    {Op::line, {L(0), T(18)}},
    {Op::line, {L(4), T(22)}},
    {Op::line, {L(4), B(4.59)}},
    {Op::curve, {L(4.2), B(2.01)}, {L(4), B(3.27)}, {L(4), B(2.61)}},
    {Op::line, {L(4.22), B(1.89)}},
    {Op::curve, {L(5.89), B(0.22)}, {L(4.51), B(1.12)}, {L(5.12), B(0.51)}},
    {Op::curve, {L(8.59), B(0)}, {L(6.61), B(0)}, {L(7.27), B(0)}},
    {Op::line, {R(4.59), B(0)}},
    {Op::curve, {R(2.01), B(0.2)}, {R(3.27), B(0)}, {R(2.61), B(0)}},
    {Op::line, {R(2), B(0)}},
    {Op::curve, {R(0.22), B(1.89)}, {R(1.22), B(0.28)}, {R(0.51), B(1.12)}},
    {Op::curve, {R(0), B(4.59)}, {R(0), B(2.61)}, {R(0), B(3.27)}},
    {Op::line, {R(0), T(4.59)}},
    {Op::curve, {R(0.2), T(2.01)}, {R(0), T(3.27)}, {R(0), T(2.61)}},
    {Op::line, {R(0.22), T(1.89)}},
    {Op::curve, {R(1.89), T(0.22)}, {R(0.51), T(1.12)}, {R(1.12), T(0.51)}},
    {Op::curve, {R(4.59), T(0)}, {R(2.61), T(0)}, {R(3.27), T(0)}},
};

// Step 1 keeps the start at L(25), B(0) instead of the reflected R(25), B(0). Steps 6 and 7 move
// the top-right corner one unit inward: R(21) and a control point at R(12), where reflection gives
// R(20) and R(11).
constexpr Override iMessageRightOverrides[] = {
    {1, {Op::move, {L(25), B(0)}}},
    {6, {Op::line, {R(21), T(0)}}},
    {7, {Op::curve, {R(4), T(20)}, {R(12), T(0)}, {R(4), T(8)}}},
};

// Step 18 ends at L(1.62), B(10.37) where reflection gives L(1), B(10). Step 19 takes control
// points on L(0.5) instead of the reflected R(-0.12) and R(0.5) ones.
constexpr Override kakaoRightOverrides[] = {
    {18, {Op::curve, {L(1.62), B(10.37)}, {L(6.09), B(3.44)}, {L(3.04), B(6.49)}}},
    {19, {Op::curve, {L(0.5), B(23.83)}, {L(0.5), B(13.93)}, {L(0.5), B(17.23)}}},
};

// Step 17 becomes a line to L(1.89), B(0.22) where reflection gives L(2), B(0). Step 18 uses
// control points L(1.12), B(0.51) and L(0.51), B(1.12) instead of the reflected ones.
constexpr Override wechatRightOverrides[] = {
    {17, {Op::line, {L(1.89), B(0.22)}}},
    {18, {Op::curve, {L(0.22), B(1.89)}, {L(1.12), B(0.51)}, {L(0.51), B(1.12)}}},
};

} // namespace

// Builds a fresh path on each call. Any direction other than right draws the left outline.
QPainterPath BubbleShape::path(const QRectF& rect) const
{
    QPainterPath p;
    // Replaces QPainterPath's default odd-even rule, so any region where an outline crosses itself
    // is filled by winding number instead of being left unfilled by parity.
    p.setFillRule(Qt::WindingFill);
    if (m_direction == ChatBubbleDirection::right)
        rightPath(p, rect);
    else
        leftPath(p, rect);
    return p;
}

void WhatsAppShape::leftPath(QPainterPath& path, const QRectF& rect) const
{
    addOutline(path, rect, whatsAppLeft);
}

void WhatsAppShape::rightPath(QPainterPath& path, const QRectF& rect) const
{
    // Reflection with no overrides, so the right bubble is the exact mirror image of the left.
    addMirroredOutline(path, rect, whatsAppLeft);
}

void ChatGPTShape::leftPath(QPainterPath& path, const QRectF& rect) const
{
    // A plain rectangle in both directions, with no tail and no rounded corners.
    path.addRect(rect);
}

void ChatGPTShape::rightPath(QPainterPath& path, const QRectF& rect) const
{
    path.addRect(rect);
}

// Placed at the rectangle's origin like every other outline: drawn from (0, 0) instead, a
// bubble painted at an offset would land in the corner of its parent.
void IMessageShape::leftPath(QPainterPath& path, const QRectF& rect) const
{
    addOutline(path, rect, iMessageLeft);
}

void IMessageShape::rightPath(QPainterPath& path, const QRectF& rect) const
{
    // Reflected, with steps 1, 6 and 7 taken from the override list instead.
    addMirroredOutline(path, rect, iMessageLeft, iMessageRightOverrides);
}

void ViberShape::leftPath(QPainterPath& path, const QRectF& rect) const
{
    addOutline(path, rect, viberLeft);
}

void ViberShape::rightPath(QPainterPath& path, const QRectF& rect) const
{
    addMirroredOutline(path, rect, viberLeft);
}

void SignalShape::leftPath(QPainterPath& path, const QRectF& rect) const
{
    addOutline(path, rect, signalOutline);
}

void SignalShape::rightPath(QPainterPath& path, const QRectF& rect) const
{
    // Same table as the left method, so this shape's outline does not depend on direction.
    addOutline(path, rect, signalOutline);
}

void LineShape::leftPath(QPainterPath& path, const QRectF& rect) const
{
    addOutline(path, rect, lineLeft);
}

void LineShape::rightPath(QPainterPath& path, const QRectF& rect) const
{
    addMirroredOutline(path, rect, lineLeft);
}

void KakaoShape::leftPath(QPainterPath& path, const QRectF& rect) const
{
    addOutline(path, rect, kakaoLeft);
}

void KakaoShape::rightPath(QPainterPath& path, const QRectF& rect) const
{
    // Reflected, with steps 18 and 19 replaced by the override list.
    addMirroredOutline(path, rect, kakaoLeft, kakaoRightOverrides);
}

void WechatShape::leftPath(QPainterPath& path, const QRectF& rect) const
{
    addOutline(path, rect, wechatLeft);
}

void WechatShape::rightPath(QPainterPath& path, const QRectF& rect) const
{
    // Reflected, with steps 17 and 18 replaced by the override list.
    addMirroredOutline(path, rect, wechatLeft, wechatRightOverrides);
}

void MessengerShape::leftPath(QPainterPath& path, const QRectF& rect) const
{
    addOutline(path, rect, messengerOutline);
}

void MessengerShape::rightPath(QPainterPath& path, const QRectF& rect) const
{
    // Same table as the left method; only the rectangle decides the outline.
    addOutline(path, rect, messengerOutline);
}

void ZaloShape::leftPath(QPainterPath& path, const QRectF& rect) const
{
    addOutline(path, rect, zaloOutline);
}

void ZaloShape::rightPath(QPainterPath& path, const QRectF& rect) const
{
    // Same table both ways, like the left method.
    addOutline(path, rect, zaloOutline);
}

// Returns a newly allocated shape owned by the caller. The direction is passed to the shape's
// constructor, and path() later reads it to choose the left or right outline.
std::unique_ptr<BubbleShape> makeBubbleShape(Theme theme, ChatBubbleDirection direction)
{
    switch (theme) {
    case Theme::whatsapp:
        return std::make_unique<WhatsAppShape>(direction);
    case Theme::chatgpt:
        return std::make_unique<ChatGPTShape>(direction);
    case Theme::imessage:
        return std::make_unique<IMessageShape>(direction);
    case Theme::viber:
        return std::make_unique<ViberShape>(direction);
    case Theme::signal:
        return std::make_unique<SignalShape>(direction);
    case Theme::line:
        return std::make_unique<LineShape>(direction);
    case Theme::kakao:
        return std::make_unique<KakaoShape>(direction);
    case Theme::wechat:
        return std::make_unique<WechatShape>(direction);
    case Theme::messenger:
        return std::make_unique<MessengerShape>(direction);
    case Theme::zalo:
        return std::make_unique<ZaloShape>(direction);
    }
    // Reached only when `theme` holds none of the enumerators handled above; the first case's
    // shape is returned then.
    return std::make_unique<WhatsAppShape>(direction);
}
