#include "app/AppIconEngine.h"
#include "app/AppIconFactory.h"

#include <QTest>
#include <cmath>

using namespace quayline;

namespace {
bool isWhite(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qRed(pixel) >= 250 && qGreen(pixel) >= 250 && qBlue(pixel) >= 250;
}

int distance(QRgb pixel, const QColor& colour)
{
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
           std::abs(qBlue(pixel) - colour.blue());
}
} // namespace

class TestAppIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void geometryScalesWithSize_data();
    void geometryScalesWithSize();
    void drawnIcon();
    void makeIconWithoutResourceIsDrawn();
    void iconIsMadeAtTheSizeAskedOnFirstUse();
};

void TestAppIcon::geometryScalesWithSize_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("lineWidth");
    QTest::addColumn<QPointF>("peak");

    QTest::newRow("64") << 64.0 << 14.08 << 3.52 << QPointF(28.16, 19.2);
    QTest::newRow("512 at launch") << 512.0 << 112.64 << 28.16 << QPointF(225.28, 153.6);
}

void TestAppIcon::geometryScalesWithSize()
{
    QFETCH(double, size);
    QFETCH(double, radius);
    QFETCH(double, lineWidth);
    QFETCH(QPointF, peak);
    const AppIconFactory::Geometry geometry = AppIconFactory::geometry(size);
    QCOMPARE(geometry.cornerRadius, radius);
    QCOMPARE(geometry.lineWidth, lineWidth);
    QCOMPARE(geometry.chartPoints.size(), 6);
    // The highest point of the chart (0.70 up from the bottom) is near the top of the image.
    QCOMPARE(geometry.chartPoints.at(2), peak);
}

void TestAppIcon::drawnIcon()
{
    const QImage icon = AppIconFactory::drawIcon(512);
    QCOMPARE(icon.size(), QSize(512, 512));

    // The corner is cut on a 112.64 radius: on the diagonal the edge is at 112.64 * (1 - 1/sqrt 2) = 33.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QVERIFY(qAlpha(icon.pixel(31, 31)) < 40);
    QCOMPARE(qAlpha(icon.pixel(35, 35)), 255);
    QCOMPARE(qAlpha(icon.pixel(511, 511)), 0);
    QCOMPARE(qAlpha(icon.pixel(256, 2)), 255);

    // The gradient runs from dark green at the top left to amber at the bottom right.
    QVERIFY(distance(icon.pixel(60, 60), QColor::fromRgbF(0.10f, 0.24f, 0.22f)) < 60);
    QVERIFY(distance(icon.pixel(450, 450), QColor::fromRgbF(0.77f, 0.56f, 0.18f)) < 60);

    // The flat first stretch of the chart is a white band 28.16 high around y = 512 - 0.46 * 512.
    int white = 0;
    int first = -1;
    for (int y = 0; y < 512; ++y) {
        if (isWhite(icon.pixel(128, y))) {
            ++white;
            if (first < 0)
                first = y;
        }
    }
    QVERIFY2(white >= 27 && white <= 29, qPrintable(QString::number(white)));
    QVERIFY(std::abs(first + white / 2.0 - (512 - 0.46 * 512)) <= 1.5);
}

void TestAppIcon::makeIconWithoutResourceIsDrawn()
{
    QCOMPARE(AppIconFactory::makeIcon(64), AppIconFactory::drawIcon(64));
    const QImage sharp = AppIconFactory::makeIcon(64, 2);
    QCOMPARE(sharp.size(), QSize(128, 128));
    QCOMPARE(sharp.deviceIndependentSize(), QSizeF(64, 64));
}

void TestAppIcon::iconIsMadeAtTheSizeAskedOnFirstUse()
{
    auto* engine = new AppIconEngine;
    const QIcon icon(engine);
    QVERIFY(!icon.isNull());
    QVERIFY(engine->madeSizes().isEmpty());

    // A tray asks for 22 points: only that size is made, once, and it is the icon at that size.
    QCOMPARE(icon.actualSize(QSize(22, 22)), QSize(22, 22));
    QCOMPARE(icon.pixmap(QSize(22, 22)).toImage(), AppIconFactory::makeIcon(22));
    QCOMPARE(icon.pixmap(QSize(22, 22)).toImage(), AppIconFactory::makeIcon(22));
    QCOMPARE(engine->madeSizes(), QList<int>{22});

    // On a screen at twice the density the pixels are made at 44, shown at 22 points; a rectangle
    // gets the square inside it.
    const QPixmap sharp = icon.pixmap(QSize(22, 22), 2);
    QCOMPARE(sharp.size(), QSize(44, 44));
    QCOMPARE(sharp.deviceIndependentSize(), QSizeF(22, 22));
    QCOMPARE(icon.pixmap(QSize(64, 40)).size(), QSize(40, 40));
    QCOMPARE(engine->madeSizes(), (QList<int>{22, 40, 44}));

    // The application's icon is made the same way.
    QCOMPARE(AppIconFactory::applicationIcon().pixmap(QSize(16, 16)).toImage(), AppIconFactory::makeIcon(16));
}

QTEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"
