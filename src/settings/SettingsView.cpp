/*
 * Builds the settings window's content: a header with the wordmark and one checkable tab button
 * per entry of the tabs table, then a scroll area that holds one page per tab, of which only the
 * selected page is shown. The tabs table, m_pages and m_tabButtons are all indexed by the Tab
 * enum's integer value, so all three must keep the enum's order. selectTab hides the other pages,
 * checks the matching button and scrolls back to the top. On first show the view hooks its hosting
 * window, and that window's Close event resets the form for the next opening.
 */
#include "settings/SettingsView.h"

#include "platform/LoginItem.h"
#include "settings/FeedSymbolsCard.h"
#include "settings/HeadlineCard.h"
#include "settings/PriceAlertsCard.h"
#include "settings/QuaylineWordmark.h"
#include "settings/QuoteStyleCard.h"
#include "settings/SettingsStyle.h"
#include "settings/ShellExtensionCard.h"
#include "settings/StartAtLoginCard.h"
#include "settings/TabButton.h"
#include "settings/TickerCard.h"
#include "settings/UpdatesTab.h"
#include "state/AppState.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
// One entry per tab: the enum value, the title marked for translation in the SettingsView context
// (translated later by tr), and the suffix of the tab button's and page's object names.
struct TabInfo {
    SettingsView::Tab tab;
    const char* title;
    const char16_t* name;
};
// Kept in the Tab enum's order, since makePage reads tabs[int(tab)] and the buttons made from this
// table are matched to pages by index in selectTab.
constexpr TabInfo tabs[] = {
    {SettingsView::Tab::Updates, QT_TRANSLATE_NOOP("quayline::SettingsView", "Updates"), u"updates"},
    {SettingsView::Tab::Feed, QT_TRANSLATE_NOOP("quayline::SettingsView", "Feed"), u"feed"},
    {SettingsView::Tab::Ticker, QT_TRANSLATE_NOOP("quayline::SettingsView", "Ticker"), u"ticker"},
};
} // namespace

// Delegates with the running desktop's shell reached through ShellExtensionAccess::platform().
SettingsView::SettingsView(AppState& state, QWidget* parent)
    : SettingsView(state, ShellExtensionAccess::platform(), parent)
{
}

SettingsView::SettingsView(AppState& state, ShellExtensionAccess shellExtension, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"settingsView"_s);
    // With auto-fill on, the view paints its own background from the dark palette instead of
    // showing the parent's.
    setPalette(SettingsStyle::palette());
    setAutoFillBackground(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(makeHeader());
    root->addWidget(SettingsStyle::makeDivider(this));

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(u"settingsScrollArea"_s);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // A resizable content widget follows the viewport's width, so pages shrink with the window
    // instead of scrolling sideways; the vertical bar appears only when the selected page is
    // taller than the viewport.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->verticalScrollBar()->setStyleSheet(SettingsStyle::scrollBarStyleSheet());
    auto* content = new QWidget(m_scrollArea);
    content->setObjectName(u"settingsContent"_s);
    auto* pages = new QVBoxLayout(content);
    pages->setContentsMargins(0, 0, 0, 0);
    pages->setSpacing(0);

    // The cards are made with content as parent; each page is made without one and becomes a child
    // of content once its row is added to the pages layout below.
    auto* updates = new UpdatesTab(state.updates(), content);
    updates->setObjectName(u"updatesTab"_s);
    // Kept so showEvent can ask it to re-read the shell's state each time the view is shown.
    m_shellExtensionCard = new ShellExtensionCard(std::move(shellExtension), content);
    // Appended in enum order, Updates, Feed, Ticker, so a page's index in m_pages equals int(tab).
    m_pages.append(makePage(Tab::Updates, {updates, new StartAtLoginCard(createPlatformLoginItem(), content),
                                           m_shellExtensionCard}));
    // Both cards are kept because resetForm clears their form fields.
    m_feedSymbolsCard = new FeedSymbolsCard(state, content);
    m_priceAlertsCard = new PriceAlertsCard(state, content);
    m_pages.append(makePage(Tab::Feed, {new HeadlineCard(state, content), m_feedSymbolsCard}));
    m_pages.append(makePage(Tab::Ticker, {new TickerCard(state, content), new QuoteStyleCard(state, content),
                                          m_priceAlertsCard}));
    for (QWidget* page : std::as_const(m_pages)) {
        // Leading-aligned, as wide as the window allows up to the maximum.
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        // The page gets stretch 1 and the trailing stretch 0, so the page takes the width up to
        // maximumContentWidth and only the rest goes to the stretch: in a 1200-point-wide viewport
        // the page is 920 wide, with 280 empty at the trailing edge.
        row->addWidget(page, 1);
        row->addStretch(0);
        pages->addLayout(row);
    }
    // Pushes the pages to the top when the selected page is shorter than the viewport.
    pages->addStretch(1);
    m_scrollArea->setWidget(content);
    root->addWidget(m_scrollArea, 1);

    // Starts with the Updates page shown, the other pages hidden and the Updates button checked.
    selectTab(Tab::Updates);
}

QWidget* SettingsView::makeHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(u"settingsHeader"_s);
    // The header fills its own background in headerBackground, set as its palette's Window colour,
    // so it stands apart from the window below the divider.
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, SettingsStyle::headerBackground());
    header->setPalette(palette);

    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(28, 10, 28, 8);
    row->setSpacing(24);
    row->addWidget(new QuaylineWordmark(header), 0, Qt::AlignLeft | Qt::AlignVCenter);

    auto* tabBar = new QWidget(header);
    tabBar->setObjectName(u"tabBar"_s);
    auto* buttons = new QHBoxLayout(tabBar);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    // The exclusive group unchecks the other buttons when one is clicked; selectTab also sets
    // every button's check state, which covers tab changes made in code.
    auto* group = new QButtonGroup(tabBar);
    group->setExclusive(true);
    for (const TabInfo& info : tabs) {
        auto* button = new TabButton(tr(info.title), tabBar);
        button->setObjectName(u"tabButton_"_s + QString::fromUtf16(info.name));
        group->addButton(button);
        buttons->addWidget(button);
        // Copied out of the table entry so the lambda captures the enum value itself.
        const Tab tab = info.tab;
        connect(button, &TabButton::clicked, this, [this, tab] { selectTab(tab); });
        // Appended in table order, so the button for a tab sits at index int(tab), as selectTab
        // expects.
        m_tabButtons.append(button);
    }
    row->addWidget(tabBar, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return header;
}

QWidget* SettingsView::makePage(Tab tab, const QList<QWidget*>& cards)
{
    auto* page = new QWidget;
    // For example, Tab::Feed is index 1, so its page is named "page_feed".
    page->setObjectName(u"page_"_s + QString::fromUtf16(tabs[int(tab)].name));
    page->setMaximumWidth(maximumContentWidth);
    // Expanding horizontally, the page grows up to maximumContentWidth and gives its height no
    // more than it prefers.
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(14);
    for (QWidget* card : cards)
        layout->addWidget(card);
    return page;
}

void SettingsView::selectTab(Tab tab)
{
    m_selectedTab = tab;
    // The old page goes before the new one shows. Shown the other way round in a hidden window (the
    // form is reset on close), the scroll area briefly sees both pages, puts up its scroll bar, and
    // the next opening lays the page out a scroll bar's width narrower.
    for (qsizetype i = 0; i < m_pages.size(); ++i) {
        if (i != int(tab))
            m_pages.at(i)->hide();
        // Both lists have one entry per tab, so index i addresses the same tab in m_pages and
        // m_tabButtons.
        m_tabButtons.at(i)->setChecked(i == int(tab));
    }
    m_pages.at(int(tab))->show();
    // A newly selected tab starts at its first card, not at the scroll offset of the tab shown
    // before.
    m_scrollArea->verticalScrollBar()->setValue(0);
}

void SettingsView::resetForm()
{
    // Selecting the tab first also hides the other pages, so the cleared cards below are reset
    // while hidden.
    selectTab(Tab::Updates);
    m_feedSymbolsCard->resetForm();
    m_priceAlertsCard->resetForm();
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs on every show of the view, before the window is hooked, so the switch reflects the
    // shell's current state.
    m_shellExtensionCard->sync();
    QWidget* host = window();
    // When the view is itself the top-level window there is nothing to hook; when the host is
    // already hooked, installing the filter again is skipped.
    if (host == this || host == m_host)
        return;
    // After a move into another window the old one is unhooked, so its Close no longer resets this
    // view; m_host is a QPointer and reads as null once the old window is deleted.
    if (m_host)
        m_host->removeEventFilter(this);
    m_host = host;
    m_host->installEventFilter(this);
    // The window that hosts this view is the settings window: give it its title.
    m_host->setWindowTitle(tr("Quayline Settings"));
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    // Only the hosting window's Close resets the form; the event is passed to the base filter and
    // not consumed, so the window still closes.
    if (watched == m_host && event->type() == QEvent::Close)
        resetForm();
    return QWidget::eventFilter(watched, event);
}

} // namespace quayline
