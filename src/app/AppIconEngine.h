#pragma once

#include <QIconEngine>
#include <QMap>
#include <QPixmap>

namespace quayline {

// The application icon as an icon engine: each size is made (drawn, or scaled from the "AppIcon"
// resource) only when it is first asked for, at exactly that size, and kept for later requests.
// The icon is square; a request for a rectangle gets the largest square inside it.
class AppIconEngine final : public QIconEngine {
public:
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;

    // The sides, in pixels, of the sizes made so far.
    QList<int> madeSizes() const { return m_pixmaps.keys(); }

private:
    QMap<int, QPixmap> m_pixmaps;
};

} // namespace quayline
