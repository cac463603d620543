#pragma once

#include "marketdata/Instrument.h"
#include "marketdata/QuoteSnapshot.h"
#include "platform/Clock.h"
#include "platform/Notifier.h"
#include "state/PriceAlert.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace quayline {

// The user's price alerts: the list with its form's error, the decision which alerts a refresh
// crossed, and the notification for each crossing. Deciding is separate from showing: crossings()
// decides, the notifier shows. The monitor knows the feed only through the instrument list it is
// handed, and leaves storing the list to its owner (see alertsEdited()).
class PriceAlertMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr char invalidAlertPriceMessage[] =
        QT_TRANSLATE_NOOP("quayline::PriceAlertMonitor", "Enter a valid alert price.");
    // %1: an example price in the user's own number form.
    static constexpr char ambiguousAlertPriceMessage[] =
        QT_TRANSLATE_NOOP("quayline::PriceAlertMonitor",
                          "This price can be read in two ways; write it with its decimals, like %1.");
    static constexpr char alertInstrumentMissingMessage[] =
        QT_TRANSLATE_NOOP("quayline::PriceAlertMonitor", "Choose an instrument for the alert.");

    // The instruments an alert may be set on (the feed's listed instruments).
    using InstrumentSource = std::function<const QList<Instrument>&()>;

    // `notifier` may be null: alerts are then decided but shown nowhere.
    PriceAlertMonitor(QList<PriceAlert> alerts, InstrumentSource instruments,
                      std::shared_ptr<Notifier> notifier, Clock clock, QObject* parent = nullptr);

    // In creation order.
    const QList<PriceAlert>& alerts() const { return m_alerts; }
    // Why the form's last entry was refused; cleared by the next alert added.
    const std::optional<QString>& formError() const { return m_formError; }

    // Validates the form's entry and appends the alert, or sets formError() and keeps the list. The
    // price text is read in the user's number form (PriceParsing::parseAlertPrice with the default
    // locale); it must give a finite number above 0, and the instrument must be listed (the price is
    // checked first). A successful add asks for permission to notify.
    void add(const QString& instrumentID, PriceAlertDirection direction, const QString& targetPriceText);
    // Removes every alert with the id of `alert`, keeping the order of the others.
    void remove(const PriceAlert& alert);
    // The listed instrument the alert is set on; absent once it left the feed.
    std::optional<Instrument> instrument(const PriceAlert& alert) const;

    struct Crossing {
        PriceAlert alert;
        QuoteSnapshot quote;
        friend bool operator==(const Crossing&, const Crossing&) = default;
    };
    // Whether a move from `previous` to `current` crosses the alert's target in its direction: onto
    // or past it from the other side. A comparison with not-a-number is false.
    static bool crosses(const PriceAlert& alert, double previous, double current);
    // The alerts that fire for new `quotes` given each instrument's price before them, in the order
    // of the quotes and then of `alerts`. An instrument without a previous price fires nothing.
    static QList<Crossing> crossings(const QHash<QString, double>& previousPrices,
                                     const QList<QuoteSnapshot>& quotes, const QList<PriceAlert>& alerts);
    // Posts one notification for each alert that the new quotes crossed. The list stays as it is:
    // alerts are standing orders.
    void notifyCrossings(const QHash<QString, double>& previousPrices, const QList<QuoteSnapshot>& quotes);

Q_SIGNALS:
    // The list or the form's error changed.
    void changed();
    // The list changed by the user's hand and wants storing.
    void alertsEdited();

private:
    void setFormError(const std::optional<QString>& error);
    void setAlerts(const QList<PriceAlert>& alerts);
    void post(const Crossing& crossing);

    QList<PriceAlert> m_alerts;
    std::optional<QString> m_formError;
    InstrumentSource m_instruments;
    std::shared_ptr<Notifier> m_notifier;
    Clock m_clock;
};

} // namespace quayline
