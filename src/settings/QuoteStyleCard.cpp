/*
 * Builds the Quote Style card from three selectors and a toggle, each writing straight into the
 * shared display style or application state when the user picks a value. The change signals of
 * both the display style and the application state call sync, which pushes the stored values back
 * onto the controls. Edits made elsewhere and the card's own writes therefore end in the same
 * shown state.
 */
#include "settings/QuoteStyleCard.h"

#include "settings/SelectorButton.h"
#include "settings/SettingsStyle.h"
#include "settings/ToggleSwitch.h"
#include "state/AppState.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
// Seconds offered by the interval picker; their decimal strings are the entry keys, which sync
// matches against the stored interval truncated to an int.
constexpr int intervalChoices[] = {3, 5, 10, 15, 30, 60};

// Maps the display mode to the picker key; Percent, and any value outside the switch, falls
// through to "percent".
QString changeKey(QuoteText::ChangeDisplay display)
{
    switch (display) {
    case QuoteText::ChangeDisplay::Absolute:
        return u"absolute"_s;
    case QuoteText::ChangeDisplay::Both:
        return u"both"_s;
    case QuoteText::ChangeDisplay::Percent:
        break;
    }
    return u"percent"_s;
}
} // namespace

QuoteStyleCard::QuoteStyleCard(AppState& state, QWidget* parent)
    : SettingsCard(tr("Quote Style"), parent)
    , m_state(state)
{
    setObjectName(u"quoteStyleCard"_s);

    m_rising = new SelectorButton(this);
    m_rising->setObjectName(u"risingColourPicker"_s);
    m_rising->setEntries({{u"green"_s, tr("Green")}, {u"red"_s, tr("Red")}});
    body()->addWidget(SettingsStyle::makeSelectorField(tr("Rising prices"), m_rising, this));
    body()->addWidget(SettingsStyle::makeCaption(
        tr("The colour of a rise; a fall takes the other one. Many East Asian markets show rises in red."),
        this));

    m_change = new SelectorButton(this);
    m_change->setObjectName(u"changeDisplayPicker"_s);
    m_change->setEntries({{u"percent"_s, tr("Percentage")},
                          {u"absolute"_s, tr("Amount")},
                          {u"both"_s, tr("Amount and percentage")}});
    body()->addWidget(SettingsStyle::makeSelectorField(tr("Change"), m_change, this));
    body()->addWidget(SettingsStyle::makeCaption(
        tr("How the change since the previous close reads in the panel and the ticker."), this));

    auto* cycleTitle = new QLabel(tr("Cycle the headline"), this);
    cycleTitle->setFont(SettingsStyle::semibold(cycleTitle->font()));
    m_cycle = new ToggleSwitch(this);
    m_cycle->setObjectName(u"headlineCycleSwitch"_s);
    m_cycle->setAccessibleName(cycleTitle->text());
    body()->addLayout(SettingsStyle::makeRow(cycleTitle, m_cycle));
    body()->addWidget(SettingsStyle::makeCaption(
        tr("Show the selected quotes one after another in place of the scrolling ticker."), this));

    m_interval = new SelectorButton(this);
    m_interval->setObjectName(u"headlineCyclePicker"_s);
    QList<SelectorButton::Entry> intervals;
    // tr with %n picks the plural form for each count, e.g. 3 becomes "Every 3 seconds".
    for (const int seconds : intervalChoices)
        intervals.append({QString::number(seconds), tr("Every %n seconds", nullptr, seconds)});
    m_interval->setEntries(intervals);
    body()->addWidget(SettingsStyle::makeSelectorField(tr("Next quote"), m_interval, this));

    QuoteDisplayStyle& style = m_state.displayStyle();
    // The lambdas capture the style by reference, so the card relies on the object returned by
    // displayStyle() outliving it.
    connect(m_rising, &SelectorButton::entryChosen, this, [&style](const QString& key) {
        style.setRisingColour(key == u"red"_s ? RisingColour::Red : RisingColour::Green);
    });
    connect(m_change, &SelectorButton::entryChosen, this, [&style](const QString& key) {
        // Any key other than "absolute" or "both" maps to Percent, the same default changeKey
        // falls back to.
        style.setChangeDisplay(key == u"absolute"_s ? QuoteText::ChangeDisplay::Absolute
                               : key == u"both"_s   ? QuoteText::ChangeDisplay::Both
                                                    : QuoteText::ChangeDisplay::Percent);
    });
    // The headline cycles in place of the scrolling ticker: one of the two at a time.
    connect(m_cycle, &ToggleSwitch::toggled, this, [this](bool on) {
        // Turning cycling on switches the scrolling ticker off first; turning it off leaves the
        // ticker as it is, so neither comes back on by itself.
        if (on)
            m_state.setQuoteTickerScrollEnabled(false);
        m_state.displayStyle().setHeadlineCycleEnabled(on);
    });
    connect(m_interval, &SelectorButton::entryChosen, this,
            [&style](const QString& key) { style.setHeadlineCycleSeconds(key.toDouble()); });
    connect(&style, &QuoteDisplayStyle::changed, this, &QuoteStyleCard::sync);
    connect(&m_state, &AppState::changed, this, &QuoteStyleCard::sync);
    // Called once so the controls show the stored values before any change signal arrives.
    sync();
}

void QuoteStyleCard::sync()
{
    const QuoteDisplayStyle& style = m_state.displayStyle();
    // The second argument is the face text used when the key matches no entry.
    m_rising->setCurrentKey(QuoteDisplayStyle::risingColourName(style.risingColour()), tr("Green"));
    m_change->setCurrentKey(changeKey(style.changeDisplay()), tr("Percentage"));
    // The switch shows on only when cycling is enabled and the ticker is not scrolling, so a
    // stored cycle flag reads as off while the ticker scrolls.
    const bool cycling = style.headlineCycleEnabled() && !m_state.quoteTickerScrollEnabled();
    {
        // Blocking signals keeps setChecked from emitting toggled, which would run the handler
        // above and write the shown value back into the state.
        const QSignalBlocker blocker(m_cycle);
        m_cycle->setChecked(cycling);
    }
    // The stored interval is truncated, so 7.9 seconds looks up key "7" and, matching no entry,
    // shows the fallback "Every 7 seconds".
    const int seconds = int(style.headlineCycleSeconds());
    m_interval->setCurrentKey(QString::number(seconds), tr("Every %n seconds", nullptr, seconds));
    // The interval picker is enabled only while the headline actually cycles.
    m_interval->setEnabled(cycling);
}

} // namespace quayline
