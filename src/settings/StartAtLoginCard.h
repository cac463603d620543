#pragma once

#include "settings/SettingsCard.h"

#include <memory>

namespace quayline {

class LoginItem;
class ToggleSwitch;

// The card with the switch that starts Quayline at login. The switch shows what the platform
// records each time the card is shown, since the user may change it in the desktop's own settings.
class StartAtLoginCard : public SettingsCard {
    Q_OBJECT
public:
    explicit StartAtLoginCard(std::unique_ptr<LoginItem> loginItem, QWidget* parent = nullptr);
    ~StartAtLoginCard() override;

    // Reads the platform's record into the switch.
    void sync();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<LoginItem> m_loginItem;
    ToggleSwitch* m_switch = nullptr;
};

} // namespace quayline
