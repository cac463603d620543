/*
 * Draws the application icon from one scalable description. geometry turns fixed fractions into
 * coordinates for a size, and paintIcon fills a rounded gradient square and strokes the chart line
 * through those points. drawIcon renders that onto a transparent image. makeIcon prefers a bundled
 * resource decoded at the wanted size and falls back to drawIcon, while applicationIcon wraps an
 * AppIconEngine so each size is made on demand.
 */
#include "app/AppIconFactory.h"

#include "app/AppIconEngine.h"

#include <QFile>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quayline {

namespace AppIconFactory {

Geometry geometry(double size)
{
    // The chart in fractions of the size, with y upwards from the bottom edge.
    static constexpr double chart[][2] = {{0.16, 0.46}, {0.33, 0.46}, {0.44, 0.70},
                                          {0.57, 0.27}, {0.68, 0.58}, {0.84, 0.58}};
    Geometry geometry;
    // Radius and stroke width scale with the size: at 64 they come to about 14.1 and 3.5.
    geometry.cornerRadius = 0.22 * size;
    geometry.lineWidth = 0.055 * size;
    // Flips y into image coordinates: at size 100 the point {0.44, 0.70} lands at (44, 30), near
    // the top.
    for (const auto& point : chart)
        geometry.chartPoints.append(QPointF(point[0] * size, size - point[1] * size));
    return geometry;
}

void paintIcon(QPainter& painter, double size)
{
    const Geometry shape = geometry(size);
    // save and restore keep the antialiasing hint, pen and brush set here from reaching the
    // caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The gradient runs diagonally, from the dark colour at the top left to the light one at the
    // bottom right.
    QLinearGradient gradient(QPointF(0, 0), QPointF(size, size));
    gradient.setColorAt(0, QColor::fromRgbF(0.10f, 0.24f, 0.22f));
    gradient.setColorAt(1, QColor::fromRgbF(0.77f, 0.56f, 0.18f));
    QPainterPath background;
    background.addRoundedRect(QRectF(0, 0, size, size), shape.cornerRadius, shape.cornerRadius);
    painter.fillPath(background, gradient);

    QPen pen(Qt::white, shape.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(shape.chartPoints.constData(), static_cast<int>(shape.chartPoints.size()));
    painter.restore();
}

QImage drawIcon(int size, qreal devicePixelRatio)
{
    // Rounds up so a fractional ratio never crops the drawing: size 15 at ratio 1.5 gives 22.5, so
    // 23 pixels.
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The painter works in points, and the image's device pixel ratio scales them to its pixels.
    paintIcon(painter, size);
    return image;
}

QImage makeIcon(int size, qreal devicePixelRatio)
{
    // The .icns resource is tried before the .png. A resource that exists but fails to decode
    // falls through to the next one, then to the drawing.
    for (const QString& resource : {u":/AppIcon.icns"_s, u":/AppIcon.png"_s}) {
        if (!QFile::exists(resource))
            continue;
        QImageReader reader(resource);
        const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
        // The reader scales while decoding, so the result is exactly `pixels` square whatever size
        // the resource stores.
        reader.setScaledSize(QSize(pixels, pixels));
        QImage image = reader.read();
        if (!image.isNull()) {
            image.setDevicePixelRatio(devicePixelRatio);
            return image;
        }
    }
    return drawIcon(size, devicePixelRatio);
}

QIcon applicationIcon()
{
    return QIcon(new AppIconEngine);
}

} // namespace AppIconFactory

} // namespace quayline
