#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <optional>

class AppState;
class DropdownSurface;
class QVBoxLayout;

// The dark panel that opens under the menu-bar item: Settings..., the quote table or the empty
// state, the last error, the update status and Quit. It follows the state and changes nothing in it
// except the headline, when a quote row is clicked.
class DropdownPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 500;

    explicit DropdownPanel(AppState& state, QWidget* parent = nullptr);

    static QString emptyStateTitle();
    // The last error while the catalogue is empty, else absent.
    static std::optional<QString> emptyStateDetail(const AppState& state);

    // Opens the panel below `anchor` (global coordinates), or near the top right of the screen
    // when there is no anchor.
    void showUnder(const QRect& anchor);
    // Builds the content from the state now rather than at the next turn of the event loop.
    void rebuild();

    DropdownSurface* surface() const { return m_surface; }
    // True for a moment after the panel closed. A click on the status item while the panel is open
    // first closes the popup (a click outside it) and then reaches the item, which must not open
    // the panel again.
    bool closedJustNow() const;

Q_SIGNALS:
    void settingsRequested();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleRebuild();
    QWidget* buildBody();
    QWidget* buildQuoteTable();
    QWidget* buildErrorSection(const QString& error);
    QWidget* buildUpdateSection();

    AppState& m_state;
    DropdownSurface* m_surface = nullptr;
    QVBoxLayout* m_surfaceLayout = nullptr;
    QWidget* m_body = nullptr;
    QTimer m_rebuildTimer;
    QElapsedTimer m_sinceClosed;
};
