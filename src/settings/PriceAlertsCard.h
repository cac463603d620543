#pragma once

#include "marketdata/Instrument.h"
#include "settings/SettingsCard.h"
#include "state/PriceAlert.h"

#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quayline {

class AppState;
class PriceAlertMonitor;
class SelectorButton;

// The price alerts card: a form that adds an alert (instrument, trigger, target price) above the
// list of alerts, each with its "Delete" button.
class PriceAlertsCard : public SettingsCard {
    Q_OBJECT
public:
    static constexpr char noInstrumentNotice[] =
        QT_TRANSLATE_NOOP("quayline::PriceAlertsCard", "Add a symbol to your feed to set an alert.");

    explicit PriceAlertsCard(AppState& state, QWidget* parent = nullptr);

    // The instrument the form will use: the user's pick while it is still listed, else the first
    // headline option, else the first listed instrument, else none.
    QString activeAlertInstrumentID() const;
    PriceAlertDirection alertDirection() const { return m_direction; }
    // One line per alert: the symbol (or "Price"), "above" or "below", and the target as a price.
    static QString alertLine(const PriceAlertMonitor& alerts, const PriceAlert& alert);
    // Back to the form of a newly opened window: no instrument picked, "Above", no price.
    void resetForm();

private:
    void sync();
    void rebuildChips();
    void addAlert();

    AppState& m_state;
    PriceAlertMonitor& m_alerts;
    QString m_alertInstrumentID;
    PriceAlertDirection m_direction = PriceAlertDirection::Above;

    QWidget* m_form = nullptr;
    QLabel* m_notice = nullptr;
    // Why the last "Add Alert" was refused, while that is the form's current error.
    QLabel* m_error = nullptr;
    SelectorButton* m_instrumentPicker = nullptr;
    SelectorButton* m_directionPicker = nullptr;
    QLineEdit* m_priceField = nullptr;
    QPushButton* m_addButton = nullptr;
    QWidget* m_alertList = nullptr;

    // What the chips were last built from.
    QList<PriceAlert> m_shownAlerts;
    QList<Instrument> m_shownInstruments;
};

} // namespace quayline
