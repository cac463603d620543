#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

class AppState;
class DropdownSurface;
class QAbstractButton;
class QGraphicsDropShadowEffect;
class QScrollArea;
class QVBoxLayout;

// The dark panel that opens under the menu-bar item: Settings..., the quote table or the empty
// state, the last error, the update status and Quit. It follows the state and changes nothing in it
// except the headline, when a quote row is clicked.
class DropdownPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 500;

    explicit DropdownPanel(AppState& state, QWidget* parent = nullptr);

    // "Loading prices...", or the error state once a refresh failed with nothing to show.
    static QString emptyStateTitle(const AppState& state);
    // The last error while the catalogue is empty, else absent.
    static std::optional<QString> emptyStateDetail(const AppState& state);

    // Opens the panel against `anchor` (global coordinates; a 1x1 rectangle for a point): below it
    // in the upper half of its screen, above it in the lower half, inside the screen's available
    // area and no taller than it; at the top right of the screen when there is no anchor.
    void showUnder(const QRect& anchor);
    // Builds the content from the state now rather than at the next turn of the event loop.
    void rebuild();

    // Whether translucent windows are composited: with a compositor the panel has a soft shadow
    // around it; without one it is drawn without the shadow's room, cut to its rounded shape.
    // showUnder() asks the window system.
    void setComposited(bool composited);
    bool isComposited() const { return m_composited; }
    // The visible panel's room in the window, inside the shadow margin.
    QMargins shadowMargins() const;
    // The tallest the window may be; the quote rows scroll when the content is taller.
    void setMaximumPanelHeight(int height);

    // What Up, Down and Return act on, top to bottom: Settings..., the quote rows, Download
    // Update, Quit.
    QList<QAbstractButton*> keyboardActions() const;
    // The action under the keyboard highlight, or null.
    QAbstractButton* highlightedAction() const;

    DropdownSurface* surface() const { return m_surface; }
    // True for a moment after the panel closed. A click on the status item while the panel is open
    // first closes the popup (a click outside it) and then reaches the item, which must not open
    // the panel again.
    bool closedJustNow() const;

Q_SIGNALS:
    void settingsRequested();

protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRebuild();
    // Caps the scrolling quote rows so that the whole window fits in the maximum height.
    void fitHeight();
    void setHighlight(int index);
    void updateMask();
    QWidget* buildBody();
    QWidget* buildQuoteScroll();
    QWidget* buildQuoteTable();
    QWidget* buildErrorSection(const QString& error);
    QWidget* buildUpdateSection();

    AppState& m_state;
    DropdownSurface* m_surface = nullptr;
    QVBoxLayout* m_surfaceLayout = nullptr;
    QWidget* m_body = nullptr;
    QScrollArea* m_quoteScroll = nullptr;
    QAbstractButton* m_settingsButton = nullptr;
    QAbstractButton* m_quitButton = nullptr;
    QList<QAbstractButton*> m_bodyActions;
    QPointer<QGraphicsDropShadowEffect> m_shadow;
    bool m_composited = true;
    int m_maximumHeight = 0;
    int m_highlight = -1;
    QTimer m_rebuildTimer;
    QElapsedTimer m_sinceClosed;
};
