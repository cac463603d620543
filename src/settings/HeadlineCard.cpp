/*
 * Lets the user pick the headline from a SelectorButton holding the headline options, with a
 * portfolio entry ahead of them once any position exists. Choosing the portfolio key only sets the
 * display style's flag. Choosing an instrument clears that flag and passes the id to
 * chooseHeadline. Every AppState change refills the entries and the current key.
 */
#include "settings/HeadlineCard.h"

#include "platform/DesktopIntegration.h"
#include "settings/SelectorButton.h"
#include "settings/SettingsStyle.h"
#include "state/AppState.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quayline {

HeadlineCard::HeadlineCard(AppState& state, QWidget* parent)
    : SettingsCard(tr("Headline"), parent)
    , m_state(state)
{
    setObjectName(u"headlineCard"_s);
    m_picker = new SelectorButton(this);
    m_picker->setObjectName(u"headlinePicker"_s);
    body()->addWidget(SettingsStyle::makeSelectorField(tr("Symbol"), m_picker, this));
    // The caption names the panel or the menu bar, depending on statusItemInPanel.
    body()->addWidget(SettingsStyle::makeCaption(
        statusItemInPanel()
            ? tr("Choose the primary symbol shown when the panel ticker is not scrolling.")
            : tr("Choose the primary symbol shown when the menu-bar ticker is not scrolling."),
        this));

    connect(m_picker, &SelectorButton::entryChosen, this, [this](const QString& key) {
        // Compared as views over the UTF-16 key, so no QString is built for the test.
        const bool portfolio = QStringView(key) == QStringView(portfolioKey);
        m_state.displayStyle().setHeadlineShowsPortfolio(portfolio);
        if (!portfolio)
            m_state.chooseHeadline(key);
    });
    connect(&m_state, &AppState::changed, this, &HeadlineCard::sync);
    sync();
}

QString HeadlineCard::entryText(const Instrument& instrument)
{
    return instrument.symbol + u"  "_s + instrument.name;
}

void HeadlineCard::sync()
{
    QList<SelectorButton::Entry> entries;
    // The positions' total, once there are positions.
    const bool portfolio = !m_state.positions().positions().isEmpty();
    if (portfolio)
        entries.append({QString::fromUtf16(portfolioKey), tr("Portfolio  Total value and day change")});
    for (const Instrument& instrument : m_state.headlineOptions())
        entries.append({instrument.id, entryText(instrument)});
    m_picker->setEntries(entries);
    // The portfolio entry is current only while positions exist and the flag is set. Otherwise the
    // headline instrument's id is current, even if the flag is still on.
    m_picker->setCurrentKey(portfolio && m_state.displayStyle().headlineShowsPortfolio()
                                ? QString::fromUtf16(portfolioKey)
                                : m_state.headlineInstrumentID(),
                            tr("Choose Symbol"));
}

} // namespace quayline
