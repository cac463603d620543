#pragma once

#include "menubar/DropdownQuoteRow.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QGraphicsDropShadowEffect;
class QScrollArea;
class QVBoxLayout;

namespace quayline {

class AppState;
class DropdownColumnHeader;
class DropdownEmptyStateView;
class DropdownQuoteRow;
class DropdownTotalRow;
class DropdownSurface;
class DropdownUnavailableRow;

// The dark panel that opens under the menu-bar item: Settings..., the quote table or the empty
// state, the last error, the update status and Quit. It follows the state and changes nothing in it
// except the headline, when a quote row is clicked. It keeps its widgets across changes: a quote row
// stays the same widget for as long as its instrument is listed and only what changed in it is
// repainted. While hidden it only notes that the state changed, and catches up when shown.
class DropdownPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 500;
    // The panel's width while the position columns are shown.
    static constexpr int positionsPanelWidth = 690;

    explicit DropdownPanel(AppState& state, QWidget* parent = nullptr);

    // "Loading prices...", or the error state once a refresh failed with nothing to show.
    static QString emptyStateTitle(const AppState& state);
    // The last error while the catalogue is empty, else absent.
    static std::optional<QString> emptyStateDetail(const AppState& state);
    // How the rows read and whether the position columns show, from the state.
    static DropdownRowStyle rowStyle(const AppState& state);

    // Opens the panel against `anchor` (global coordinates; a 1x1 rectangle for a point): below it
    // in the upper half of its screen, above it in the lower half, inside the screen's available
    // area and no taller than it; at the top right of the screen when there is no anchor.
    void showUnder(const QRect& anchor);
    // Brings the content up to date with the state now rather than at the next turn of the event
    // loop: rows are updated in place, and only those of instruments that came or went are made or
    // removed. The panel is laid out again only when something was added, removed or moved.
    void rebuild();
    // Whether the state changed since the content was last brought up to date: only while hidden.
    bool isStale() const { return m_stale; }
    // Whether a change waits for the next turn of the event loop to be shown.
    bool isRebuildPending() const { return m_rebuildTimer.isActive(); }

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
    // What the empty state shows; it is made again only when this changes.
    struct EmptyStateContent {
        QString title;
        std::optional<QString> detail;
        bool isRefreshing = false;
        friend bool operator==(const EmptyStateContent&, const EmptyStateContent&) = default;
    };
    // What the update section shows; it is made again only when this changes.
    struct UpdateContent {
        bool isInstalling = false;
        std::optional<QUrl> downloadURL;
        friend bool operator==(const UpdateContent&, const UpdateContent&) = default;
    };

    void scheduleRebuild();
    // Brings the content up to date with the state; true when the panel needs a new layout.
    bool updateContent();
    // Brings the quote rows up to date; true when a row was added, removed or moved.
    bool updateRows();
    // Sizes the panel to its content, within the maximum height.
    void relayout();
    void activateLayouts();
    // Caps the scrolling quote rows so that the whole window fits in the maximum height.
    void fitHeight();
    void setHighlight(int index);
    void updateMask();
    QScrollArea* buildQuoteScroll();
    QWidget* buildErrorSection(const QString& error);
    QWidget* buildUpdateSection(const UpdateContent& content);

    AppState& m_state;
    DropdownSurface* m_surface = nullptr;
    QVBoxLayout* m_surfaceLayout = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    // Exactly one of the empty state and the quote table is present once the content is built.
    DropdownEmptyStateView* m_emptyState = nullptr;
    EmptyStateContent m_emptyStateContent;
    QScrollArea* m_quoteScroll = nullptr;
    QWidget* m_quoteTable = nullptr;
    QVBoxLayout* m_quoteTableLayout = nullptr;
    // The rows in the order shown: the quotes, then the instruments without one.
    QList<DropdownQuoteRow*> m_quoteRows;
    QList<DropdownUnavailableRow*> m_unavailableRows;
    DropdownColumnHeader* m_columnHeader = nullptr;
    // One per unit of account of the positions, after the rows; none while no position is shown.
    QList<DropdownTotalRow*> m_totalRows;
    int m_panelWidth = panelWidth;
    QWidget* m_errorSection = nullptr;
    // Empty without an error.
    QString m_errorText;
    QWidget* m_updateSection = nullptr;
    UpdateContent m_updateContent;
    QAbstractButton* m_downloadButton = nullptr;
    QAbstractButton* m_settingsButton = nullptr;
    QAbstractButton* m_quitButton = nullptr;
    QList<QAbstractButton*> m_bodyActions;
    QPointer<QGraphicsDropShadowEffect> m_shadow;
    bool m_composited = true;
    bool m_stale = true;
    int m_maximumHeight = 0;
    int m_highlight = -1;
    QPointer<QAbstractButton> m_highlighted;
    QTimer m_rebuildTimer;
    QElapsedTimer m_sinceClosed;
};

} // namespace quayline
