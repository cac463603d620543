#pragma once

#include "settings/SettingsCard.h"

class AppState;
class QLabel;
class QSlider;
class ToggleSwitch;

// The ticker card: the switch of the scrolling menu-bar ticker and its width.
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
    QSlider* m_widthSlider = nullptr;
    QLabel* m_widthValue = nullptr;
};
