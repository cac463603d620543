#pragma once

#include "settings/SettingsCard.h"

namespace quayline {

class AppState;
class SelectorButton;
class ToggleSwitch;

// The "Quote Style" card: the colour of a rise, how a change reads, and the cycling headline with its
// interval.
class QuoteStyleCard : public SettingsCard {
    Q_OBJECT
public:
    explicit QuoteStyleCard(AppState& state, QWidget* parent = nullptr);

    SelectorButton* risingPicker() const { return m_rising; }
    SelectorButton* changePicker() const { return m_change; }
    ToggleSwitch* cycleSwitch() const { return m_cycle; }
    SelectorButton* intervalPicker() const { return m_interval; }

private:
    void sync();

    AppState& m_state;
    SelectorButton* m_rising = nullptr;
    SelectorButton* m_change = nullptr;
    ToggleSwitch* m_cycle = nullptr;
    SelectorButton* m_interval = nullptr;
};

} // namespace quayline
