#pragma once

#include "settings/SettingsCard.h"

class QLabel;
class QSlider;

namespace quayline {

class AppState;
class ToggleSwitch;

// The ticker card: the switch of the scrolling menu-bar ticker, its width, and the switch of the
// quote strip on the desktop.
class TickerCard : public SettingsCard {
    Q_OBJECT
public:
    // The slider moves in steps of 10 points.
    static constexpr int widthStep = 10;

    explicit TickerCard(AppState& state, QWidget* parent = nullptr);

private:
    void sync();

    AppState& m_state;
    ToggleSwitch* m_switch = nullptr;
    ToggleSwitch* m_stripSwitch = nullptr;
    QSlider* m_widthSlider = nullptr;
    QLabel* m_widthValue = nullptr;
};

} // namespace quayline
