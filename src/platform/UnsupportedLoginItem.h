#pragma once

#include "platform/LoginItem.h"

namespace quayline {

// For platforms where starting at login is not offered yet: the settings window hides the switch.
class UnsupportedLoginItem final : public LoginItem {
public:
    bool isSupported() const override { return false; }
    bool isEnabled() const override { return false; }
    bool setEnabled(bool) override { return false; }
};

} // namespace quayline
