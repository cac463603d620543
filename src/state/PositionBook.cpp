/*
 * Holds the user's positions and the editor's error, reads edits from the editor's texts, and
 * persists the list through an AppSettingsStore built from the given preferences. The stored list
 * is loaded once at construction. set reads both texts with readNumber, checks them in order
 * quantity, cost, then instrument, and either removes the position or replaces or appends it.
 * Every list change passes through store, which writes and syncs before updating memory and
 * emitting changed; setFormError emits the same signal when the error changes.
 */
#include "state/PositionBook.h"

#include "state/AppSettingsStore.h"
#include "state/PriceParsing.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
// The messages are marked in the class's declaration, under its plain name.
QString message(const char* text)
{
    // The context must match the one given to QT_TRANSLATE_NOOP in the header, or no translation
    // is found.
    return QCoreApplication::translate("quayline::PositionBook", text);
}

// A number the user typed: absent with the text empty, the refusal's text when it does not read.
struct ReadNumber {
    std::optional<double> value;
    std::optional<QString> error;
};

ReadNumber readNumber(const QString& text, const char* invalidMessage, const QLocale& locale)
{
    // Empty or blank text yields neither value nor error, which callers read as "no number".
    if (text.trimmed().isEmpty())
        return {};
    const PriceParsing::AlertPrice parsed = PriceParsing::parseAlertPrice(text, locale);
    if (parsed.problem == PriceParsing::AlertPrice::Problem::Ambiguous)
        return {std::nullopt,
                message(PositionBook::ambiguousNumberMessage).arg(locale.toString(2400.5, 'f', 2))};
    // The caller's message is used, so quantity and cost refusals get their own texts.
    if (!parsed.value || !std::isfinite(*parsed.value))
        return {std::nullopt, message(invalidMessage)};
    return {parsed.value, std::nullopt};
}
} // namespace

bool PositionBook::isValidQuantity(double quantity)
{
    // Zero is refused and negatives (shorts) accepted, within ±1e12.
    return std::isfinite(quantity) && quantity != 0 && std::abs(quantity) <= maxQuantity;
}

bool PositionBook::isValidCost(double cost)
{
    // A cost must be strictly above zero.
    return std::isfinite(cost) && cost > 0 && cost <= maxCost;
}

PositionBook::PositionBook(std::shared_ptr<PreferencesBackend> preferences, InstrumentSource instruments,
                           QObject* parent)
    : QObject(parent)
    , m_store(std::make_unique<AppSettingsStore>(std::move(preferences)))
    , m_instruments(std::move(instruments))
    , m_positions(m_store->loadPositions())
{
}

PositionBook::~PositionBook() = default;

std::optional<Position> PositionBook::position(const QString& instrumentID) const
{
    for (const Position& position : m_positions) {
        if (position.instrumentID == instrumentID)
            return position;
    }
    return std::nullopt;
}

bool PositionBook::set(const QString& instrumentID, const QString& quantityText, const QString& costText)
{
    // The application's default locale, as used when reading alert prices.
    const QLocale locale;
    const ReadNumber quantity = readNumber(quantityText, invalidQuantityMessage, locale);
    if (quantity.error) {
        setFormError(quantity.error);
        return false;
    }
    // Zero is let through here so it reaches the removal branch below; "1e13" is refused.
    if (quantity.value && *quantity.value != 0 && !isValidQuantity(*quantity.value)) {
        setFormError(message(invalidQuantityMessage));
        return false;
    }
    const ReadNumber cost = readNumber(costText, invalidCostMessage, locale);
    // The cost is checked before the removal branch, so a bad cost text refuses even an entry that
    // would remove.
    if (cost.error || (cost.value && !isValidCost(*cost.value))) {
        setFormError(cost.error.value_or(message(invalidCostMessage)));
        return false;
    }
    // Returns true even when no position existed, since remove then changes nothing.
    if (!quantity.value || *quantity.value == 0) {
        setFormError(std::nullopt);
        remove(instrumentID);
        return true;
    }
    // The listing check comes after removal, so a position can still be removed after its
    // instrument leaves the feed.
    const QList<Instrument>& listed = m_instruments();
    if (std::none_of(listed.cbegin(), listed.cend(),
                     [&](const Instrument& instrument) { return instrument.id == instrumentID; })) {
        setFormError(message(instrumentMissingMessage));
        return false;
    }
    setFormError(std::nullopt);
    // Edits go to a copy so m_positions changes only when store succeeds.
    QList<Position> positions = m_positions;
    const Position entry{instrumentID, *quantity.value, cost.value};
    auto existing = std::find_if(positions.begin(), positions.end(), [&](const Position& position) {
        return position.instrumentID == instrumentID;
    });
    // Replacing in place keeps the position's original place in the order.
    if (existing != positions.end())
        *existing = entry;
    else
        positions.append(entry);
    store(positions);
    return true;
}

void PositionBook::remove(const QString& instrumentID)
{
    QList<Position> positions = m_positions;
    // removeIf returns the count removed; nothing is written when none matched.
    if (positions.removeIf([&](const Position& position) { return position.instrumentID == instrumentID; }) >
        0)
        store(positions);
}

void PositionBook::store(const QList<Position>& positions)
{
    // An unchanged list writes nothing and emits nothing.
    if (positions == m_positions)
        return;
    // Every entry was checked, so the list always has a stored form.
    if (!m_store->setPositions(positions))
        return;
    m_store->sync();
    m_positions = positions;
    Q_EMIT changed();
}

void PositionBook::setFormError(const std::optional<QString>& error)
{
    // Setting the same error again emits nothing.
    if (error == m_formError)
        return;
    m_formError = error;
    Q_EMIT changed();
}

} // namespace quayline
