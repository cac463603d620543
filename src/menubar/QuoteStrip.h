#pragma once

#include <QPoint>
#include <QWidget>
#include <memory>
#include <optional>

class QScreen;

namespace quayline {

class AppState;
class MenuBarLabel;

// A small window on the desktop that shows the menu-bar label, the headline or the scrolling
// ticker, drawn by the same label as the status item. It stays above other windows on every
// workspace, never takes focus, and is kept out of the taskbar. The user drags it where it should
// be; the place is remembered for each screen. A click asks for the dropdown panel, a right click
// for the application's menu.
class QuoteStrip : public QWidget {
    Q_OBJECT
public:
    // Room around the label inside the strip.
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 3;
    // Distance from a screen edge within which a dropped strip snaps to it.
    static constexpr int snapDistance = 16;

    explicit QuoteStrip(AppState& state, QWidget* parent = nullptr);
    ~QuoteStrip() override;

    // Whether the strip shows while the user has not chosen: only where no status item can be
    // shown, with neither a system tray nor a status-notifier host.
    static bool shownByDefault(bool trayAvailable, bool statusNotifierHostAvailable);
    static QColor backgroundColor();
    static QColor labelColor();

    MenuBarLabel& label() { return *m_label; }
    // Where the label image is drawn inside the strip.
    QPoint labelOrigin() const;
    // Moves the strip to its remembered place on the screen it is on (the primary screen at first),
    // or to the top right of that screen. Called just before the strip is shown: the strip takes the
    // label's size first.
    void restorePosition();
    // The label is drawn only while the strip is shown.
    void setVisible(bool visible) override;
    // Where a strip of `size` dropped at `position` ends up on a screen with `available` area:
    // inside it, and against an edge that it was within snapDistance of.
    static QPoint snapped(const QPoint& position, const QSize& size, const QRect& available);

Q_SIGNALS:
    // A click on the strip; `geometry` is where the strip is on screen, for placing the panel.
    void clicked(const QRect& geometry);
    // A right click at `position` (global coordinates).
    void menuRequested(const QPoint& position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void followLabel();
    // Starts drawing the label and takes its size.
    void prepareLabel();
    void rememberPosition();
    std::optional<QPoint> storedPosition(const QScreen* screen) const;

    AppState& m_state;
    std::unique_ptr<MenuBarLabel> m_label;
    std::optional<QPoint> m_pressedAt;
    QPoint m_pressedWindowPosition;
    bool m_dragging = false;
    bool m_translucent = false;
};

} // namespace quayline
