#pragma once

#include <memory>

namespace quayline {

// Starting the application when the user logs in to the desktop.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    // Whether this platform can start the application at login at all.
    virtual bool isSupported() const = 0;
    // Whether the application starts at the next login, as the platform records it now (the user
    // may have changed it elsewhere since the last call).
    virtual bool isEnabled() const = 0;
    // Starts or stops starting the application at login. False when the change could not be made;
    // isEnabled() then still tells what holds.
    virtual bool setEnabled(bool enabled) = 0;
};

// The login item of the running platform, for the running program.
std::unique_ptr<LoginItem> createPlatformLoginItem();

} // namespace quayline
