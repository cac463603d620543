/*
 * Runs the dropdown as a frameless popup whose outer layout leaves shadow room around a rounded
 * surface holding Settings..., a body and Quit. Changes to the app state, its updates and its
 * positions go through a zero-interval single-shot timer, so several signals in one turn of the
 * event loop cost one rebuild; while hidden they only mark the panel stale. updateContent() swaps
 * the empty state and the quote table, reuses rows by instrument id and rebuilds the keyboard
 * action list, and relayout() then caps the scrolling rows and resizes the window. Key presses
 * walk that action list through setHighlight().
 */
#include "menubar/DropdownPanel.h"

#include "menubar/ActivityIndicator.h"
#include "menubar/DropdownColumnHeader.h"
#include "menubar/DropdownEmptyStateView.h"
#include "menubar/DropdownPalette.h"
#include "menubar/DropdownQuoteRow.h"
#include "menubar/DropdownSurface.h"
#include "menubar/DropdownTotalRow.h"
#include "menubar/DropdownUnavailableRow.h"
#include "menubar/FittedTextLabel.h"
#include "menubar/MenuBarFonts.h"
#include "menubar/PanelPlacement.h"
#include "menubar/WrappedTextLabel.h"
#include "platform/ui/StyleSheetColor.h"
#include "platform/ui/WindowSystem.h"
#include "state/AppState.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
// Room around the surface for its shadow (blur 16, 10 down).
constexpr int shadowSide = 16;
constexpr int shadowTop = 8;
// The bottom margin is the blur plus the 10-pixel downward offset: 16 + 10 = 26.
constexpr int shadowBottom = 26;
// The quote rows never scroll down to fewer than this many.
constexpr int minimumVisibleRows = 3;
// The width of the quote rows' scroll bar, as its style sheet draws it.
constexpr int scrollBarWidth = 8;

// Makes a flat button whose colour and padding come only from its style sheet; the highlighted
// rule matches the dynamic property that setHighlight() sets, so the keyboard highlight shows as a
// background.
QPushButton* plainButton(const QString& text, const QFont& font, const QMargins& padding, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(font);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Without focus the buttons leave arrow, Return and Escape keys to the panel's
    // keyPressEvent().
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Style-sheet padding runs top, right, bottom, left, so the QMargins values are passed in that
    // order rather than left first.
    button->setStyleSheet(u"QPushButton { color: %1; background: transparent; border: none; text-align: left;"
                          " padding: %2px %3px %4px %5px; }"
                          " QPushButton[highlighted=\"true\"] { background: %6; }"_s
                              .arg(StyleSheetColor::rgba(DropdownPalette::primaryText()))
                              .arg(padding.top())
                              .arg(padding.right())
                              .arg(padding.bottom())
                              .arg(padding.left())
                              .arg(StyleSheetColor::rgba(DropdownPalette::highlight())));
    return button;
}

// A one-pixel line inset 20 pixels on each side, wrapped in a holder so that the inset comes from
// the holder's layout margins.
QWidget* divider(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(20, 0, 20, 0);
    auto* line = new QWidget(holder);
    line->setObjectName(u"divider"_s);
    line->setFixedHeight(1);
    // A plain QWidget paints its style-sheet background only with WA_StyledBackground; without it
    // the line would not show.
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(u"background-color: %1;"_s.arg(StyleSheetColor::rgba(DropdownPalette::divider())));
    layout->addWidget(line);
    return holder;
}
} // namespace

DropdownPanel::DropdownPanel(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_state(state)
{
    // Translucency lets the shadow margin around the surface stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(u"Quayline"_s);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(shadowSide, shadowTop, shadowSide, shadowBottom);
    // SetFixedSize makes the window take its layout's size hint, so adjustSize() in relayout()
    // follows the content.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    m_surface = new DropdownSurface(this);
    m_surface->setFixedWidth(panelWidth);
    outer->addWidget(m_surface);
    // m_composited starts true but m_shadow is null, so this call still goes on to create the
    // shadow effect.
    setComposited(true);

    m_surfaceLayout = new QVBoxLayout(m_surface);
    m_surfaceLayout->setContentsMargins(0, 0, 0, 0);
    m_surfaceLayout->setSpacing(0);

    const QFont buttonFont = MenuBarFonts::panelFont(13, QFont::DemiBold);
    auto* settings = plainButton(tr("Settings..."), buttonFont, QMargins(20, 12, 20, 10), m_surface);
    settings->setObjectName(u"settingsButton"_s);
    m_settingsButton = settings;
    // Hiding first closes the popup before any slot connected to settingsRequested runs.
    connect(settings, &QPushButton::clicked, this, [this] {
        hide();
        Q_EMIT settingsRequested();
    });
    m_surfaceLayout->addWidget(settings);
    m_surfaceLayout->addWidget(divider(m_surface));

    // The content is built when the panel is first shown.
    m_body = new QWidget(m_surface);
    m_body->setObjectName(u"body"_s);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    m_surfaceLayout->addWidget(m_body);

    m_surfaceLayout->addWidget(divider(m_surface));
    auto* quit = plainButton(tr("Quit"), buttonFont, QMargins(20, 10, 20, 12), m_surface);
    quit->setObjectName(u"quitButton"_s);
    m_quitButton = quit;
    // Queued, so the application quits only after the click's own handling has returned.
    connect(quit, &QPushButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    m_surfaceLayout->addWidget(quit);

    // A refresh changes several fields in a row; the panel follows once after the last of them.
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(0);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &DropdownPanel::rebuild);
    // All three sources go through scheduleRebuild(), so a hidden panel only marks itself stale.
    connect(&m_state, &AppState::changed, this, &DropdownPanel::scheduleRebuild);
    connect(&m_state.updates(), &UpdateController::changed, this, &DropdownPanel::scheduleRebuild);
    connect(&m_state.positions(), &PositionBook::changed, this, &DropdownPanel::scheduleRebuild);
}

QString DropdownPanel::emptyStateTitle(const AppState& state)
{
    // Once a refresh has failed with nothing to show, the panel says so rather than promising prices.
    if (emptyStateDetail(state))
        return tr("Prices are unavailable");
    return tr("Loading prices...");
}

std::optional<QString> DropdownPanel::emptyStateDetail(const AppState& state)
{
    // A missing error and an empty error string both count as no detail, so the empty state then
    // shows only its title.
    if (state.instruments().isEmpty() && state.lastError() && !state.lastError()->isEmpty())
        return state.lastError();
    return std::nullopt;
}

bool DropdownPanel::closedJustNow() const
{
    // True within 300 ms after hideEvent() started the timer; before the first close the timer is
    // invalid and this is false.
    return m_sinceClosed.isValid() && m_sinceClosed.elapsed() < 300;
}

void DropdownPanel::hideEvent(QHideEvent* event)
{
    m_sinceClosed.start();
    // A change that came just before the panel closed waits for the next showing.
    if (m_rebuildTimer.isActive()) {
        m_rebuildTimer.stop();
        m_stale = true;
    }
    // The next showing starts with nothing highlighted, so Down then lands on Settings....
    setHighlight(-1);
    QWidget::hideEvent(event);
}

QMargins DropdownPanel::shadowMargins() const
{
    // Without a compositor there is no room for the shadow, and the surface fills the window.
    return m_composited ? QMargins(shadowSide, shadowTop, shadowSide, shadowBottom) : QMargins();
}

void DropdownPanel::setComposited(bool composited)
{
    // Returns early only when nothing would change: already composited with a shadow in place, or
    // staying uncomposited.
    if (composited == m_composited && (m_shadow || !composited))
        return;
    m_composited = composited;
    layout()->setContentsMargins(shadowMargins());
    if (composited) {
        // The effect is held through a QPointer, which reads null once setGraphicsEffect(nullptr)
        // deletes it; the early-return check above depends on that.
        auto* shadow = new QGraphicsDropShadowEffect(m_surface);
        shadow->setColor(DropdownPalette::shadow());
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 10);
        m_surface->setGraphicsEffect(shadow);
        m_shadow = shadow;
    } else {
        // Deletes the effect.
        m_surface->setGraphicsEffect(nullptr);
    }
    updateMask();
}

void DropdownPanel::updateMask()
{
    if (m_composited) {
        clearMask();
        return;
    }
    // Without a compositor the corners outside the rounded surface would be black: the window is
    // cut to the surface's shape instead.
    QPainterPath shape;
    // The whole window is rounded here, because shadowMargins() is empty when not composited.
    shape.addRoundedRect(QRectF(rect()), DropdownSurface::cornerRadius, DropdownSurface::cornerRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void DropdownPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A composited window has no mask, so only the uncomposited case needs refitting after each
    // resize.
    if (!m_composited)
        updateMask();
}

void DropdownPanel::setMaximumPanelHeight(int height)
{
    m_maximumHeight = height;
    // Lays out again at once so that the new cap applies to the current content.
    relayout();
}

void DropdownPanel::activateLayouts()
{
    // From the inside out: each layout keeps the sizes of the widgets in it until they announce a
    // change, which a widget's own layout does when it is activated.
    m_bodyLayout->activate();
    m_surfaceLayout->activate();
    layout()->activate();
}

void DropdownPanel::fitHeight()
{
    // Nothing to cap while the empty state is shown.
    if (!m_quoteScroll)
        return;
    const int natural = m_quoteTable->sizeHint().height();
    int height = natural;
    // A maximum of zero or below means no cap, and the rows keep their natural height.
    if (m_maximumHeight > 0) {
        // The scroll area first takes the rows' full height, so that the surface's size hint
        // measures the panel with nothing scrolled.
        m_quoteScroll->setFixedHeight(natural);
        activateLayouts();
        const QMargins margins = shadowMargins();
        // How far the whole window, shadow margins included, would exceed the maximum. For
        // example, rows of 400, a surface of 620, margins of 8 + 26 and a maximum of 500 give an
        // overflow of 154 and rows 246 high.
        const int overflow =
            m_surface->sizeHint().height() + margins.top() + margins.bottom() - m_maximumHeight;
        if (overflow > 0)
            height = std::max(natural - overflow, minimumVisibleRows * DropdownQuoteRow::rowHeight);
    }
    // Scrolling rows leave room for the scroll bar beside them instead of passing under it.
    const bool scrolls = height < natural;
    m_quoteScroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_quoteTable->setFixedWidth(m_panelWidth - (scrolls ? scrollBarWidth : 0));
    m_quoteScroll->setFixedHeight(height);
}

QList<QAbstractButton*> DropdownPanel::keyboardActions() const
{
    // Settings... is always first and Quit always last; m_bodyActions holds the quote rows and
    // then the download button, as collected in updateContent().
    QList<QAbstractButton*> actions{m_settingsButton};
    actions.append(m_bodyActions);
    actions.append(m_quitButton);
    return actions;
}

QAbstractButton* DropdownPanel::highlightedAction() const
{
    return m_highlighted;
}

void DropdownPanel::setHighlight(int index)
{
    // The previous action may be gone with its row.
    if (QAbstractButton* previous = m_highlighted) {
        // Clearing the property needs the same repolish as setting it below, or the old background
        // would stay.
        previous->setProperty("highlighted", false);
        previous->style()->unpolish(previous);
        previous->style()->polish(previous);
        previous->update();
    }
    m_highlight = index;
    // value() returns null for any index outside the list, including -1, and that null clears the
    // highlight.
    QAbstractButton* current = keyboardActions().value(index);
    m_highlighted = current;
    if (!current) {
        // An out-of-range index is normalised to -1, so the next arrow key starts again from one
        // end of the list.
        m_highlight = -1;
        return;
    }
    current->setProperty("highlighted", true);
    // Style sheets read dynamic properties when the widget is polished.
    current->style()->unpolish(current);
    current->style()->polish(current);
    current->update();
    // Only quote rows lie inside the scroll area; Settings..., Download Update and Quit sit
    // outside it and need no scrolling.
    if (m_quoteScroll && m_quoteScroll->widget()->isAncestorOf(current))
        m_quoteScroll->ensureWidgetVisible(current, 0, 0);
}

void DropdownPanel::keyPressEvent(QKeyEvent* event)
{
    const qsizetype count = keyboardActions().size();
    switch (event->key()) {
    case Qt::Key_Down:
        // Down with nothing highlighted goes to the first action and then stops at the last; with
        // 5 actions, Down at index 4 stays at 4. Up goes the other way and stops at 0.
        setHighlight(m_highlight < 0 ? 0 : int(std::min<qsizetype>(m_highlight + 1, count - 1)));
        return;
    case Qt::Key_Up:
        setHighlight(m_highlight < 0 ? int(count - 1) : std::max(m_highlight - 1, 0));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Clicking runs the same handlers as the mouse does, such as choosing the headline for a
        // quote row.
        if (QAbstractButton* action = highlightedAction())
            action->click();
        return;
    case Qt::Key_Escape:
        hide();
        return;
    default:
        // Any other key goes to QWidget's default handling.
        QWidget::keyPressEvent(event);
    }
}

void DropdownPanel::scheduleRebuild()
{
    // A hidden panel does no work for the state; showUnder() brings it up to date.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    // Restarting an already active timer keeps a single pending rebuild, however many signals
    // arrive.
    m_rebuildTimer.start();
}

void DropdownPanel::rebuild()
{
    // When only values inside existing rows changed, the relayout is skipped.
    if (updateContent())
        relayout();
}

void DropdownPanel::relayout()
{
    // Style sheets set the fonts and padding, so the sizes are only right once everything is
    // polished and laid out.
    ensurePolished();
    // fitHeight() runs before the layouts are activated, so the new scroll height is part of the
    // sizes they compute; adjustSize() then brings the window to those sizes.
    fitHeight();
    activateLayouts();
    adjustSize();
}

bool DropdownPanel::updateContent()
{
    // Stopping the timer lets a direct call from showUnder() or rebuild() absorb a pending
    // rebuild, so the update does not run twice.
    m_rebuildTimer.stop();
    m_stale = false;
    bool relayoutNeeded = false;

    // The quote table, or the empty state while there is no quote.
    if (!m_state.quotes().isEmpty()) {
        if (m_emptyState) {
            // The layout drops a deleted child widget on its own, so deleting it is enough.
            delete m_emptyState;
            m_emptyState = nullptr;
        }
        if (!m_quoteScroll) {
            // Inserted at index 0, which keeps the table above the error and update sections.
            m_bodyLayout->insertWidget(0, buildQuoteScroll());
            // A widget added to a parent that is already shown stays hidden until it is shown
            // explicitly.
            m_quoteScroll->show();
            relayoutNeeded = true;
        }
        relayoutNeeded |= updateRows();
    } else {
        if (m_quoteScroll) {
            // Deleting the scroll area also deletes the table inside it, with the header and every
            // row, so only the pointers and lists are reset here.
            delete m_quoteScroll;
            m_quoteScroll = nullptr;
            m_quoteTable = nullptr;
            m_quoteTableLayout = nullptr;
            m_quoteRows.clear();
            m_unavailableRows.clear();
            m_columnHeader = nullptr;
            m_totalRows.clear();
            // The width goes back to the default because the position columns went away with the
            // table.
            m_panelWidth = panelWidth;
            m_surface->setFixedWidth(m_panelWidth);
        }
        const EmptyStateContent content{emptyStateTitle(m_state), emptyStateDetail(m_state),
                                        m_state.isRefreshing()};
        // The view is made again only when the title, detail or refreshing flag changes, so an
        // unchanged empty state keeps its widgets and its indicator.
        if (!m_emptyState || content != m_emptyStateContent) {
            delete m_emptyState;
            m_emptyState =
                new DropdownEmptyStateView(content.title, content.detail, content.isRefreshing, m_body);
            m_bodyLayout->insertWidget(0, m_emptyState);
            m_emptyState->show();
            m_emptyStateContent = content;
            relayoutNeeded = true;
        }
    }

    // The last error, under the quotes.
    const QString error = m_state.lastError().value_or(QString());
    // m_errorText starts empty, so no section exists until an error appears; an error that becomes
    // empty again deletes the section without making a new one.
    if (error != m_errorText) {
        delete m_errorSection;
        m_errorSection = nullptr;
        if (!error.isEmpty()) {
            m_errorSection = buildErrorSection(error);
            // Index 1 places the section right under the table or empty state, which sits at index
            // 0.
            m_bodyLayout->insertWidget(1, m_errorSection);
            m_errorSection->show();
        }
        m_errorText = error;
        relayoutNeeded = true;
    }

    // The update in progress or ready to download, last.
    const UpdateContent update{m_state.updates().isInstallingUpdate(), m_state.updates().updateDownloadURL()};
    if (update != m_updateContent) {
        delete m_updateSection;
        m_updateSection = nullptr;
        // The old button belonged to the deleted section; buildUpdateSection() sets it again only
        // when there is a download URL.
        m_downloadButton = nullptr;
        if (update.isInstalling || update.downloadURL) {
            m_updateSection = buildUpdateSection(update);
            m_bodyLayout->addWidget(m_updateSection);
            m_updateSection->show();
        }
        m_updateContent = update;
        relayoutNeeded = true;
    }

    // The action list is rebuilt on every update, so it never holds rows that updateRows() has
    // deleted.
    m_bodyActions.clear();
    for (DropdownQuoteRow* row : std::as_const(m_quoteRows))
        m_bodyActions.append(row);
    if (m_downloadButton)
        m_bodyActions.append(m_downloadButton);
    // The highlight stays on the same place in the list of actions.
    if (m_highlight >= 0) {
        // With fewer actions than before, a highlight past the end moves to the new last action;
        // for example, index 7 with 5 actions becomes 4. A highlighted row that was deleted reads
        // as null through the QPointer and gets replaced too.
        const int index = std::min(m_highlight, int(keyboardActions().size()) - 1);
        if (keyboardActions().value(index) != m_highlighted)
            setHighlight(index);
    }
    return relayoutNeeded;
}

bool DropdownPanel::updateRows()
{
    // Rows are found again by instrument; a list with an instrument twice gets a row for each.
    QMultiHash<QString, DropdownQuoteRow*> spareQuoteRows;
    // Every current row starts as spare, and take() below claims one per listed instrument.
    for (DropdownQuoteRow* row : std::as_const(m_quoteRows))
        spareQuoteRows.insert(row->instrumentID(), row);
    QMultiHash<QString, DropdownUnavailableRow*> spareUnavailableRows;
    for (DropdownUnavailableRow* row : std::as_const(m_unavailableRows))
        spareUnavailableRows.insert(row->instrumentID(), row);

    const DropdownRowStyle style = rowStyle(m_state);
    const PositionBook& positions = m_state.positions();
    QList<DropdownQuoteRow*> quoteRows;
    quoteRows.reserve(m_state.quotes().size());
    for (const QuoteSnapshot& quote : m_state.quotes()) {
        // take() removes just one row for the id, so a second listing of the same instrument finds
        // another spare row or gets a new one.
        DropdownQuoteRow* row = spareQuoteRows.take(quote.instrument.id);
        const std::optional<Position> position = positions.position(quote.instrument.id);
        if (row) {
            row->setQuote(quote, style, position);
        } else {
            row = new DropdownQuoteRow(quote, style, position, m_quoteTable);
            // The id is captured by value, so a click always chooses the instrument this row was
            // made for.
            connect(row, &DropdownQuoteRow::clicked, this,
                    [this, id = quote.instrument.id] { m_state.chooseHeadline(id); });
        }
        quoteRows.append(row);
    }
    QList<DropdownUnavailableRow*> unavailableRows;
    for (const Instrument& instrument : m_state.unavailableInstruments()) {
        DropdownUnavailableRow* row = spareUnavailableRows.take(instrument.id);
        if (row)
            row->setInstrument(instrument);
        else
            row = new DropdownUnavailableRow(instrument, m_quoteTable);
        unavailableRows.append(row);
    }
    // What is left belongs to instruments no longer listed.
    qDeleteAll(spareQuoteRows);
    qDeleteAll(spareUnavailableRows);

    // The position columns come and go with the positions: the header and the width follow.
    bool changed = false;
    const int changeWidth = DropdownQuoteRow::changeColumnWidth(style.changeDisplay);
    if (m_columnHeader->showsPositions() != style.showsPositions ||
        m_columnHeader->changeWidth() != changeWidth) {
        auto* header = new DropdownColumnHeader(style.showsPositions, changeWidth, m_quoteTable);
        // replaceWidget() returns the layout item that held the old header; that item and the old
        // header are both deleted, and the new header keeps the top position.
        delete m_quoteTableLayout->replaceWidget(m_columnHeader, header);
        delete m_columnHeader;
        m_columnHeader = header;
        header->show();
        // The base width, with or without positions, is adjusted by how far the change column
        // differs from its percent width. With percent display the adjustment is zero, giving 500
        // or 690.
        m_panelWidth = (style.showsPositions ? positionsPanelWidth : panelWidth) + changeWidth -
                       DropdownQuoteRow::changeColumnWidth(QuoteText::ChangeDisplay::Percent);
        m_surface->setFixedWidth(m_panelWidth);
        changed = true;
    }
    // Totals exist only while positions show; otherwise the empty list deletes every total row in
    // the loop below.
    const QList<PortfolioTotal> totals = style.showsPositions
                                             ? Positions::totals(positions.positions(), m_state.quotes())
                                             : QList<PortfolioTotal>();
    QList<DropdownTotalRow*> totalRows = m_totalRows;
    // Surplus total rows are deleted from the end, and the rest are updated in place by index.
    while (totalRows.size() > totals.size())
        delete totalRows.takeLast();
    for (qsizetype i = 0; i < totals.size(); ++i) {
        if (i < totalRows.size())
            totalRows[i]->setTotal(totals[i], totals.size() > 1, style.risingColour);
        else
            totalRows.append(
                new DropdownTotalRow(totals[i], totals.size() > 1, style.risingColour, m_quoteTable));
    }

    // The lists compare their pointers in order, so the layout is left alone unless a row was
    // made, deleted or moved, or the header was replaced.
    if (!changed && quoteRows == m_quoteRows && unavailableRows == m_unavailableRows &&
        totalRows == m_totalRows)
        return false;
    m_quoteRows = quoteRows;
    m_unavailableRows = unavailableRows;
    m_totalRows = totalRows;
    // The rows in their new order, under the column header, the totals last.
    QList<QWidget*> rows(m_quoteRows.cbegin(), m_quoteRows.cend());
    rows.append(QList<QWidget*>(m_unavailableRows.cbegin(), m_unavailableRows.cend()));
    rows.append(QList<QWidget*>(m_totalRows.cbegin(), m_totalRows.cend()));
    // Every row is removed and then added back in list order; the column header is never removed,
    // so it stays first.
    for (QWidget* row : std::as_const(rows))
        m_quoteTableLayout->removeWidget(row);
    for (QWidget* row : std::as_const(rows)) {
        m_quoteTableLayout->addWidget(row);
        // Without this, rows created for a table that is already shown would stay hidden.
        row->show();
    }
    return true;
}

DropdownRowStyle DropdownPanel::rowStyle(const AppState& state)
{
    DropdownRowStyle style;
    style.changeDisplay = state.displayStyle().changeDisplay();
    style.risingColour = state.displayStyle().risingColour();
    const PositionBook& positions = state.positions();
    // The position columns show as soon as any quoted instrument has a position; instruments
    // without a quote are not counted.
    style.showsPositions =
        std::any_of(state.quotes().cbegin(), state.quotes().cend(), [&](const QuoteSnapshot& quote) {
            return positions.position(quote.instrument.id).has_value();
        });
    return style;
}

QScrollArea* DropdownPanel::buildQuoteScroll()
{
    m_quoteScroll = new QScrollArea(m_body);
    m_quoteScroll->setObjectName(u"quoteScroll"_s);
    m_quoteScroll->setFrameShape(QFrame::NoFrame);
    m_quoteScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_quoteScroll->setWidgetResizable(true);
    m_quoteScroll->setFocusPolicy(Qt::NoFocus);
    // The scroll bar's width is the same scrollBarWidth that fitHeight() takes off the table, so
    // the two stay in step.
    m_quoteScroll->setStyleSheet(
        u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        " QScrollBar:vertical { background: transparent; width: %1px; margin: 2px; }"
        " QScrollBar::handle:vertical { background: %2; border-radius: 2px; min-height: 24px; }"
        " QScrollBar::add-line, QScrollBar::sub-line { height: 0px; }"
        " QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"_s.arg(scrollBarWidth)
            .arg(StyleSheetColor::rgba(DropdownPalette::secondaryText())));
    // With the viewport no longer filling its background, the surface shows through behind the
    // rows.
    m_quoteScroll->viewport()->setAutoFillBackground(false);

    // Left unparented here; setWidget() below makes the scroll area its owner.
    m_quoteTable = new QWidget;
    m_quoteTable->setObjectName(u"quoteTable"_s);
    m_quoteTableLayout = new QVBoxLayout(m_quoteTable);
    m_quoteTableLayout->setContentsMargins(0, 10, 0, 10);
    m_quoteTableLayout->setSpacing(0);
    // Without the position columns; updateRows() adds them and widens the panel when there are positions.
    m_columnHeader = new DropdownColumnHeader(false, DropdownQuoteRow::changeColumnWidth({}), m_quoteTable);
    m_quoteTableLayout->addWidget(m_columnHeader);
    m_quoteScroll->setWidget(m_quoteTable);
    return m_quoteScroll;
}

QWidget* DropdownPanel::buildErrorSection(const QString& error)
{
    // Left unparented until updateContent() inserts it into the body layout, which reparents it to
    // m_body.
    auto* section = new QWidget;
    section->setObjectName(u"errorSection"_s);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(divider(section));
    auto* text = new WrappedTextLabel(error, MenuBarFonts::panelFont(12, QFont::DemiBold),
                                      DropdownPalette::secondaryText(), 3, section);
    text->setObjectName(u"errorText"_s);
    // The text gets its padding from an inner layout, while the divider keeps its own 20-pixel
    // inset.
    auto* padded = new QVBoxLayout;
    padded->setContentsMargins(20, 10, 20, 10);
    padded->addWidget(text);
    layout->addLayout(padded);
    return section;
}

QWidget* DropdownPanel::buildUpdateSection(const UpdateContent& content)
{
    auto* section = new QWidget;
    section->setObjectName(u"updateSection"_s);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(divider(section));

    // Installing and a download URL can both hold at once, which gives both rows under a single
    // divider.
    if (content.isInstalling) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(20, 10, 20, 10);
        row->setSpacing(8);
        row->addWidget(new ActivityIndicator(DropdownPalette::secondaryText(), section));
        auto* text =
            new FittedTextLabel(tr("Installing update..."), MenuBarFonts::panelFont(12, QFont::DemiBold),
                                DropdownPalette::secondaryText(), section);
        text->setObjectName(u"installingText"_s);
        row->addWidget(text, 1);
        layout->addLayout(row);
    }
    if (const std::optional<QUrl>& url = content.downloadURL) {
        auto* button = plainButton(tr("Download Update"), MenuBarFonts::panelFont(12, QFont::Bold),
                                   QMargins(20, 10, 20, 10), section);
        button->setObjectName(u"downloadUpdateButton"_s);
        // The lambda keeps its own copy of the URL, since the content it came from is only a
        // parameter.
        const QUrl target = *url;
        connect(button, &QPushButton::clicked, this, [target] { QDesktopServices::openUrl(target); });
        layout->addWidget(button);
        // Recorded so that updateContent() adds the button to the keyboard actions.
        m_downloadButton = button;
    }
    return section;
}

void DropdownPanel::showUnder(const QRect& anchor)
{
    // An invalid anchor, or one on no screen, falls back to the primary screen; with no screen at
    // all a 1280x800 area is assumed.
    QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // Compositing is checked again on each showing, since it decides both the margins and the
    // mask.
    setComposited(WindowSystem::composites());
    // A tall panel is cut to the room beside the anchor instead of covering what opened it.
    m_maximumHeight = PanelPlacement::maximumHeight(anchor, shadowMargins(), available);
    // Brings the content up to date before measuring, which also clears m_stale and absorbs any
    // pending rebuild.
    updateContent();
    // Runs even when updateContent() found no change, because the maximum height may differ on
    // this screen or for this anchor.
    relayout();
    // Placement needs the final window size, so move() comes after relayout().
    move(PanelPlacement::position(anchor, size(), shadowMargins(), available));
    show();
    raise();
    activateWindow();
}

} // namespace quayline
