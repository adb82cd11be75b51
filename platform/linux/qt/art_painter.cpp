/*
 * Turns the artwork's plain shapes, colours and geometry into QPainter calls. paint walks the
 * drawing's shapes in order, so a later shape covers an earlier one, and picks one drawing branch
 * per shape type at compile time. toPixmap runs that on a transparent pixmap of the drawing's
 * size. The small converters map each art type to its Qt counterpart.
 */
#include "platform/linux/qt/art_painter.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPolygonF>
#include <type_traits>

namespace shell::qt {

namespace {

QColor toQt(art::Colour c) { return QColor(c.r, c.g, c.b, c.a); }
QPointF toQt(art::PointF p) { return {p.x, p.y}; }
QRectF toQt(const art::RectF& r) { return {r.x, r.y, r.width, r.height}; }

QPen toQt(const art::Pen& pen) {
    // A width of zero or less draws no outline at all; a Qt pen of width 0 would still draw a
    // one-pixel cosmetic line.
    if (pen.width <= 0) return Qt::NoPen;
    return QPen(toQt(pen.colour), pen.width, Qt::SolidLine, Qt::RoundCap);
}

QFont fontOf(const art::Text& text) {
    // Generic family names; the style hint lets the font system choose a matching face where no
    // font of that name exists.
    QFont font(text.typeface == art::Typeface::Mono ? "Monospace" : "Sans Serif");
    font.setStyleHint(text.typeface == art::Typeface::Mono ? QFont::TypeWriter : QFont::SansSerif);
    // Kept at 1 or more, since Qt ignores a pixel size of zero or below.
    font.setPixelSize(std::max(1, text.pixels));
    font.setBold(text.bold);
    font.setItalic(text.italic);
    return font;
}

}  // namespace

void paint(QPainter& p, const art::Drawing& drawing) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The whole drawing, used by Sky to fill everything behind the other shapes.
    const QRectF area(0, 0, drawing.size.width, drawing.size.height);
    for (const art::Shape& shape : drawing.shapes) {
        // Painter state carries over from shape to shape, so each branch sets the pen and brush it
        // draws with; a shape type without a branch draws nothing.
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, art::Sky>) {
                    QLinearGradient sky(area.topLeft(), area.bottomRight());
                    sky.setColorAt(0, toQt(s.from));
                    sky.setColorAt(1, toQt(s.to));
                    p.fillRect(area, sky);
                    p.setPen(toQt(s.scanLine));
                    // One horizontal line every scanEvery pixels from the top; for a height of 100
                    // and scanEvery 4, lines fall at y = 0, 4, …, 96, 25 in all.
                    for (int y = 0; y < drawing.size.height; y += s.scanEvery) p.drawLine(0, y, drawing.size.width, y);
                } else if constexpr (std::is_same_v<S, art::RoundedBox>) {
                    // Vertical gradient: the top colour at the rectangle's top edge, the bottom
                    // colour at its bottom edge.
                    QLinearGradient fill(toQt(s.rect).topLeft(), toQt(s.rect).bottomLeft());
                    fill.setColorAt(0, toQt(s.top));
                    fill.setColorAt(1, toQt(s.bottom));
                    p.setPen(toQt(s.pen));
                    p.setBrush(fill);
                    p.drawRoundedRect(toQt(s.rect), s.radius, s.radius);
                } else if constexpr (std::is_same_v<S, art::FilledRect>) {
                    p.fillRect(toQt(s.rect), toQt(s.fill));
                } else if constexpr (std::is_same_v<S, art::Dot>) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(toQt(s.fill));
                    // Both radii are equal, so this is a circle 2 × radius across, centred on the
                    // point.
                    p.drawEllipse(toQt(s.centre), s.radius, s.radius);
                } else if constexpr (std::is_same_v<S, art::Curve>) {
                    QPainterPath path(toQt(s.points[0]));
                    path.cubicTo(toQt(s.points[1]), toQt(s.points[2]), toQt(s.points[3]));
                    p.setPen(toQt(s.pen));
                    // Without clearing the brush, the brush of an earlier shape would fill the
                    // area closed off by the curve.
                    p.setBrush(Qt::NoBrush);
                    p.drawPath(path);
                } else if constexpr (std::is_same_v<S, art::Polygon>) {
                    QPolygonF polygon;
                    for (art::PointF point : s.points) polygon << toQt(point);
                    p.setPen(toQt(s.pen));
                    p.setBrush(toQt(s.fill));
                    p.drawPolygon(polygon);
                } else if constexpr (std::is_same_v<S, art::Line>) {
                    p.setPen(toQt(s.pen));
                    p.drawLine(toQt(s.from), toQt(s.to));
                } else if constexpr (std::is_same_v<S, art::Text>) {
                    p.setFont(fontOf(s));
                    p.setPen(toQt(s.colour));
                    // Centre centres the text both ways in its rectangle; any other alignment puts
                    // it at the top left.
                    const int align = s.align == art::Align::Centre ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop;
                    p.drawText(toQt(s.rect), align, QString::fromUtf8(s.text.c_str()));
                }
            },
            shape);
    }
}

QPixmap toPixmap(const art::Drawing& drawing) {
    QPixmap pixmap(drawing.size.width, drawing.size.height);
    // A new pixmap's content is undefined; filling it leaves uncovered parts see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, drawing);
    return pixmap;
}

}  // namespace shell::qt
