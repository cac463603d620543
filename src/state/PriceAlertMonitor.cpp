/*
 * Keeps the user's alert list and form error, validates new alerts from the form's text, and turns
 * quote refreshes into notifications. add and remove build a new list and pass it to setAlerts,
 * which emits changed only on a real difference but alertsEdited on every call, so the owner can
 * store the list. notifyCrossings runs the static crossings() over the stored alerts and posts
 * each result; post builds the title, body and an identifier that includes the clock's seconds.
 */
#include "state/PriceAlertMonitor.h"

#include "format/QuoteText.h"
#include "state/PriceParsing.h"

#include <QLocale>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace quayline {

PriceAlertMonitor::PriceAlertMonitor(QList<PriceAlert> alerts, InstrumentSource instruments,
                                     std::shared_ptr<Notifier> notifier, Clock clock, QObject* parent)
    : QObject(parent)
    , m_alerts(std::move(alerts))
    , m_instruments(std::move(instruments))
    , m_notifier(std::move(notifier))
    , m_clock(std::move(clock))
{
}

void PriceAlertMonitor::setFormError(const std::optional<QString>& error)
{
    // Repeating the current error emits nothing.
    if (error == m_formError)
        return;
    m_formError = error;
    Q_EMIT changed();
}

void PriceAlertMonitor::setAlerts(const QList<PriceAlert>& alerts)
{
    // Compared before assigning, since the old list is needed for the comparison.
    const bool differs = alerts != m_alerts;
    m_alerts = alerts;
    if (differs)
        Q_EMIT changed();
    // Emitted even when the list is unchanged, such as removing an id not in it.
    Q_EMIT alertsEdited();
}

void PriceAlertMonitor::add(const QString& instrumentID, PriceAlertDirection direction,
                            const QString& targetPriceText)
{
    const QLocale locale;
    const PriceParsing::AlertPrice parsed = PriceParsing::parseAlertPrice(targetPriceText, locale);
    if (parsed.problem == PriceParsing::AlertPrice::Problem::Ambiguous) {
        // The example is 2400.5 in the user's form, such as "2,400.50" in an English locale.
        setFormError(tr(ambiguousAlertPriceMessage).arg(locale.toString(2400.5, 'f', 2)));
        return;
    }
    // A target that is not finite could not be stored, so it is refused like any other bad price.
    // A refusal is the form's error, shown beside it; the feed's error stays as it is.
    const std::optional<double> target = parsed.value;
    // The negated comparison also refuses zero and negatives along with NaN.
    if (!target || !std::isfinite(*target) || !(*target > 0)) {
        setFormError(tr(invalidAlertPriceMessage));
        return;
    }
    // Checked only after the price, so a bad price is reported first.
    const QList<Instrument>& listed = m_instruments();
    if (std::none_of(listed.cbegin(), listed.cend(),
                     [&](const Instrument& instrument) { return instrument.id == instrumentID; })) {
        setFormError(tr(alertInstrumentMissingMessage));
        return;
    }
    setFormError(std::nullopt);
    QList<PriceAlert> alerts = m_alerts;
    // A fresh UUID, upper case without braces, gives each alert a distinct id even when
    // instrument, direction and target repeat.
    alerts.append(PriceAlert{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), instrumentID,
                             direction, *target});
    setAlerts(alerts);
    // Permission is requested after every successful add, not only the first.
    if (m_notifier)
        m_notifier->requestAuthorization();
}

void PriceAlertMonitor::remove(const PriceAlert& alert)
{
    QList<PriceAlert> alerts = m_alerts;
    // Matches by id alone, so a copy with other fields changed still removes the stored alert.
    alerts.removeIf([&](const PriceAlert& existing) { return existing.id == alert.id; });
    setAlerts(alerts);
}

std::optional<Instrument> PriceAlertMonitor::instrument(const PriceAlert& alert) const
{
    // The source is called on each lookup, so the answer follows the feed's current list.
    for (const Instrument& instrument : m_instruments()) {
        if (instrument.id == alert.instrumentID)
            return instrument;
    }
    return std::nullopt;
}

bool PriceAlertMonitor::crosses(const PriceAlert& alert, double previous, double current)
{
    // With an Above target of 100: 99 to 100 fires, 100 to 101 does not because the previous price
    // was not below, 101 to 99 does not. A price resting on the target fires nothing more until it
    // returns to the other side.
    return alert.direction == PriceAlertDirection::Above
               ? (previous < alert.targetPrice && current >= alert.targetPrice)
               : (previous > alert.targetPrice && current <= alert.targetPrice);
}

QList<PriceAlertMonitor::Crossing> PriceAlertMonitor::crossings(const QHash<QString, double>& previousPrices,
                                                                const QList<QuoteSnapshot>& quotes,
                                                                const QList<PriceAlert>& alerts)
{
    QList<Crossing> crossed;
    for (const QuoteSnapshot& quote : quotes) {
        const auto found = previousPrices.constFind(quote.instrument.id);
        // An instrument with no previous price, such as on its first quote, is skipped.
        if (found == previousPrices.constEnd())
            continue;
        for (const PriceAlert& alert : alerts) {
            if (alert.instrumentID == quote.instrument.id && crosses(alert, *found, quote.price))
                crossed.append({alert, quote});
        }
    }
    return crossed;
}

void PriceAlertMonitor::notifyCrossings(const QHash<QString, double>& previousPrices,
                                        const QList<QuoteSnapshot>& quotes)
{
    // Without a notifier no crossings are computed.
    if (!m_notifier)
        return;
    for (const Crossing& crossing : crossings(previousPrices, quotes, m_alerts))
        post(crossing);
}

void PriceAlertMonitor::post(const Crossing& crossing)
{
    const PriceAlert& alert = crossing.alert;
    const QuoteSnapshot& quote = crossing.quote;
    const QString title = PriceAlertDirections::lineText(
        quote.instrument.symbol, alert.direction, QuoteText::priceText(alert.targetPrice, quote.instrument));
    const QString body =
        tr("%1 is now %2.").arg(quote.instrument.name, QuoteText::priceText(quote.price, quote.instrument));
    const QString identifier =
        u"price-alert-"_s + alert.id + u'-' + QString::number(m_clock().toMSecsSinceEpoch() / 1000);
    m_notifier->post(identifier, title, body);
}

} // namespace quayline
