/*
 * Holds the quote display choices in memory, read once from the preference store when constructed
 * and written back one at a time. Each setter returns early on a value equal to the current one;
 * otherwise it updates the field, writes the stored form through the AppSettingsStore, syncs, and
 * only then emits changed(), so listeners see the new value already in the store. Enum choices are
 * stored as lower-case names, and unknown text reads back as the default choice.
 */
#include "state/QuoteDisplayStyle.h"

#include "state/AppSettingsStore.h"

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
// Gives the stored name of each change display, matching the strings the constructor reads back.
// Percent breaks out of the switch, so it and any value outside the enum share the final return.
QString changeDisplayName(QuoteText::ChangeDisplay display)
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

QuoteDisplayStyle::QuoteDisplayStyle(std::shared_ptr<PreferencesBackend> preferences, QObject* parent)
    : QObject(parent)
    , m_store(std::make_unique<AppSettingsStore>(std::move(preferences)))
{
    // Any stored text other than "red", including an empty one, reads as Green. The change display
    // likewise falls back to Percent for text that is neither "absolute" nor "both". Reading here
    // writes nothing and emits nothing.
    m_risingColour = m_store->usable(Preference::RisingColour).toString() == u"red"_s ? RisingColour::Red
                                                                                      : RisingColour::Green;
    const QString display = m_store->usable(Preference::ChangeDisplay).toString();
    m_changeDisplay = display == u"absolute"_s ? QuoteText::ChangeDisplay::Absolute
                      : display == u"both"_s   ? QuoteText::ChangeDisplay::Both
                                               : QuoteText::ChangeDisplay::Percent;
    m_headlineCycleEnabled = m_store->usable(Preference::HeadlineCycleEnabled).toBool();
    m_headlineCycleSeconds = m_store->usable(Preference::HeadlineCycleSeconds).toDouble();
    m_headlineShowsPortfolio = m_store->usable(Preference::HeadlineShowsPortfolio).toBool();
}

QuoteDisplayStyle::~QuoteDisplayStyle() = default;

QString QuoteDisplayStyle::risingColourName(RisingColour colour)
{
    return colour == RisingColour::Red ? u"red"_s : u"green"_s;
}

void QuoteDisplayStyle::setRisingColour(RisingColour colour)
{
    if (colour == m_risingColour)
        return;
    m_risingColour = colour;
    m_store->setText(Preference::RisingColour, risingColourName(colour));
    m_store->sync();
    Q_EMIT changed();
}

void QuoteDisplayStyle::setChangeDisplay(QuoteText::ChangeDisplay display)
{
    if (display == m_changeDisplay)
        return;
    m_changeDisplay = display;
    m_store->setText(Preference::ChangeDisplay, changeDisplayName(display));
    m_store->sync();
    Q_EMIT changed();
}

void QuoteDisplayStyle::setHeadlineCycleEnabled(bool enabled)
{
    if (enabled == m_headlineCycleEnabled)
        return;
    m_headlineCycleEnabled = enabled;
    m_store->setBoolean(Preference::HeadlineCycleEnabled, enabled);
    m_store->sync();
    Q_EMIT changed();
}

void QuoteDisplayStyle::setHeadlineCycleSeconds(double seconds)
{
    // The clamped value is what gets compared and stored, so a request that clamps to the current
    // value neither writes nor emits.
    const double clamped = PreferenceSchema::clampedHeadlineCycleSeconds(seconds);
    if (clamped == m_headlineCycleSeconds)
        return;
    m_headlineCycleSeconds = clamped;
    m_store->setNumber(Preference::HeadlineCycleSeconds, clamped);
    m_store->sync();
    Q_EMIT changed();
}

void QuoteDisplayStyle::setHeadlineShowsPortfolio(bool shows)
{
    if (shows == m_headlineShowsPortfolio)
        return;
    m_headlineShowsPortfolio = shows;
    m_store->setBoolean(Preference::HeadlineShowsPortfolio, shows);
    m_store->sync();
    Q_EMIT changed();
}

} // namespace quayline
