#pragma once

#include "format/QuoteText.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace quayline {

class AppState;
class TickerAnimation;

// The quote as short text, for panels that show a text label beside the status icon: the headline
// (symbol, price and a direction arrow, since colour cannot travel as text), or while the ticker
// scrolls, a window onto the ticker text that steps one character at a time a few times a second.
// The guide is the longest text the label is expected to hold, so that panels keep a steady width.
class StatusTextLabel : public QObject {
    Q_OBJECT
public:
    // Four steps a second: readable, and well below what panels redraw without effort.
    static constexpr int stepIntervalMs = 250;

    explicit StatusTextLabel(AppState& state, QObject* parent = nullptr);

    // Whether anything shows the label; the ticker only steps while it does.
    void setActive(bool active);
    bool isStepping() const { return m_stepTimer.isActive(); }

    const QString& text() const { return m_text; }
    const QString& guide() const { return m_guide; }

    // "AAPL $187.20 ▲": the prefix and price, then an arrow for a rise or a fall.
    static QString headlineText(const MenuBarSummary& summary);
    // How many characters of the ticker fit in a ticker `width` in points.
    static int windowLength(double width);
    // `length` characters of the endless strip `text` + separator + `text` + ..., from `start`.
    static QString tickerWindow(const QString& text, int start, int length);

Q_SIGNALS:
    // The text or the guide changed.
    void changed();

private:
    void update();
    void step();
    void assign(const QString& text, const QString& guide);

    AppState& m_state;
    TickerAnimation& m_ticker;
    QTimer m_stepTimer;
    bool m_active = false;
    QString m_tickerText;
    int m_tickerStart = 0;
    QString m_headlinePrefix;
    QString m_text;
    QString m_guide;
};

} // namespace quayline
