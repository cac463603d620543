#pragma once

#include "menubar/TickerStrip.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <optional>

class AppState;
class TickerAnimation;

// The menu-bar label of the status item: the static headline image, or the ticker while scrolling.
// It follows the state through its ticker animation, keeps the ticker strip until its segments,
// font, colour or pixel ratio change, and makes the animation's offset wrap at a whole number of
// strip cycles.
class MenuBarLabel : public QObject {
    Q_OBJECT
public:
    explicit MenuBarLabel(AppState& state, QObject* parent = nullptr);

    void setDevicePixelRatio(qreal ratio);
    void setLabelColor(const QColor& color);
    // Whether images are drawn at all; a status item that shows only the application icon needs the
    // accessibility text alone.
    void setDrawsImage(bool draws);

    bool isScrolling() const { return m_scrolling; }
    // Empty while images are not drawn.
    const QImage& image() const { return m_image; }
    // The ticker text while scrolling, else the prefix and the price.
    const QString& accessibleText() const { return m_accessibleText; }
    // The current strip, present while scrolling.
    const TickerStrip* strip() const { return m_strip ? &*m_strip : nullptr; }

Q_SIGNALS:
    // The image or the accessibility text changed.
    void updated();

private:
    void update();
    void updateFrame();
    void draw();

    AppState& m_state;
    TickerAnimation& m_ticker;
    qreal m_devicePixelRatio = 1;
    QColor m_labelColor;
    bool m_drawsImage = true;
    bool m_scrolling = false;
    std::optional<TickerStrip> m_strip;
    QImage m_image;
    QString m_accessibleText;
};
