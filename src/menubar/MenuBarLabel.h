#pragma once

#include "menubar/MenuBarFonts.h"
#include "menubar/TickerStrip.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class QPainter;

namespace quayline {

class AppState;
class HeadlineCycle;
class TickerAnimation;

// The menu-bar label of the status item: the static headline image, or the ticker while scrolling.
// It follows the state through its ticker animation, keeps the ticker strip until its segments,
// font, colour or pixel ratio change, and makes the animation's offset wrap at a whole number of
// strip cycles. Images are drawn only when asked for and only while they are drawn at all: a label
// whose image nothing shows keeps its text alone, and neither lays out the ticker nor makes its strip.
class MenuBarLabel : public QObject {
    Q_OBJECT
public:
    explicit MenuBarLabel(AppState& state, QObject* parent = nullptr);

    void setDevicePixelRatio(qreal ratio);
    void setLabelColor(const QColor& color);
    // Whether images are drawn at all; a status item that shows only the application icon needs the
    // accessibility text alone, and so does a view that is hidden.
    void setDrawsImage(bool draws);
    bool drawsImage() const { return m_drawsImage; }

    bool isScrolling() const { return m_scrolling; }
    // The label as it is now, drawn on first use after a change. Empty while images are not drawn.
    const QImage& image() const;
    // The size of image() in device-independent pixels, rounded up; a ticker frame is not drawn for it.
    QSize imageSize() const;
    // Draws image() with its top left at `origin`. A ticker frame is drawn straight from the strip,
    // without making the image.
    void paint(QPainter& painter, const QPoint& origin) const;
    // The ticker text while scrolling, else the prefix and the price.
    const QString& accessibleText() const { return m_accessibleText; }
    // The current strip, made on first use while scrolling and drawing images; else absent.
    const TickerStrip* strip() const;
    // How many images this label has drawn.
    int imagesDrawn() const { return m_imagesDrawn; }

Q_SIGNALS:
    // The image or the accessibility text changed; each frame of the scrolling ticker is a change.
    void updated();

private:
    void update();
    void updateFrame();
    // What the image shows changed: the image needs drawing again and the strip checking.
    void invalidate();
    // Makes the strip again if what it is made from changed; only while scrolling and drawing images.
    void prepareStrip() const;
    // Draws the image (and makes the strip when scrolling) if it is stale.
    void draw() const;

    AppState& m_state;
    TickerAnimation& m_ticker;
    HeadlineCycle& m_cycle;
    qreal m_devicePixelRatio = 1;
    QColor m_labelColor;
    bool m_drawsImage = true;
    bool m_scrolling = false;
    // Whether update() has taken the state once.
    bool m_followed = false;
    // What the image shows: the segments while scrolling, else the headline.
    QList<MenuBarTickerSegment> m_segments;
    MenuBarSummary m_summary;
    double m_tickerWidth = 0;
    RisingColour m_risingColour = RisingColour::Green;
    QString m_accessibleText;
    mutable MenuBarFonts::TickerFontCache m_tickerFont;
    mutable std::optional<TickerStrip> m_strip;
    mutable QImage m_image;
    mutable bool m_imageStale = true;
    // A frame of the ticker leaves the strip as it is; any other change may not.
    mutable bool m_stripStale = true;
    mutable int m_imagesDrawn = 0;
};

} // namespace quayline
