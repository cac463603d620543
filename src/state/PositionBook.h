#pragma once

#include "marketdata/Instrument.h"
#include "platform/PreferencesBackend.h"
#include "state/Position.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace quayline {

class AppSettingsStore;

// The user's positions, one per instrument, with the editor's error. Entries are read in the user's
// number form as alert prices are, checked, and stored at once under their own preference; a stored
// list that cannot be read is set aside and the book starts empty.
class PositionBook : public QObject {
    Q_OBJECT
public:
    static constexpr char invalidQuantityMessage[] = QT_TRANSLATE_NOOP(
        "quayline::PositionBook", "Enter the quantity as a number, like 10 or -5 for a short position.");
    static constexpr char invalidCostMessage[] = QT_TRANSLATE_NOOP(
        "quayline::PositionBook", "Enter the average cost as a price above zero, or leave it empty.");
    // %1: an example number in the user's own number form.
    static constexpr char ambiguousNumberMessage[] =
        QT_TRANSLATE_NOOP("quayline::PositionBook",
                          "This number can be read in two ways; write it with its decimals, like %1.");
    static constexpr char instrumentMissingMessage[] =
        QT_TRANSLATE_NOOP("quayline::PositionBook", "This instrument is no longer in the feed.");

    // The largest quantity and cost accepted, by absolute value: far past any real holding, and small
    // enough that a value stays a plain amount.
    static constexpr double maxQuantity = 1e12;
    static constexpr double maxCost = 1e12;
    static bool isValidQuantity(double quantity);
    static bool isValidCost(double cost);

    // The instruments a position may be held in (the feed's listed instruments).
    using InstrumentSource = std::function<const QList<Instrument>&()>;

    PositionBook(std::shared_ptr<PreferencesBackend> preferences, InstrumentSource instruments,
                 QObject* parent = nullptr);
    ~PositionBook() override;

    // In the order they were first entered.
    const QList<Position>& positions() const { return m_positions; }
    std::optional<Position> position(const QString& instrumentID) const;
    // Why the editor's last entry was refused; cleared by the next one accepted.
    const std::optional<QString>& formError() const { return m_formError; }

    // Reads the editor's texts in the user's number form and sets the instrument's position, or sets
    // formError() and keeps the book. A quantity of zero, or an empty one, removes the position. An
    // empty cost means none. Returns whether the entry was accepted.
    bool set(const QString& instrumentID, const QString& quantityText, const QString& costText);
    void remove(const QString& instrumentID);

Q_SIGNALS:
    // The list or the editor's error changed.
    void changed();

private:
    void store(const QList<Position>& positions);
    void setFormError(const std::optional<QString>& error);

    std::unique_ptr<AppSettingsStore> m_store;
    InstrumentSource m_instruments;
    QList<Position> m_positions;
    std::optional<QString> m_formError;
};

} // namespace quayline
