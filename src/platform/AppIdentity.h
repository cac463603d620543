#pragma once

#include <QString>
#include <optional>

namespace quayline {

// What the running build knows about itself: filled at build time, replaceable in tests.
struct AppIdentity {
    // Marketing version and build number; absent in a developer build.
    std::optional<QString> version;
    std::optional<QString> build;
    QString bundleIdentifier;
    // Folder of the running application bundle (the folder that holds the program and its files).
    QString bundlePath;
    // Installed by the system's package manager, which also delivers its updates: the application
    // never replaces itself.
    bool isManagedBySystemPackages = false;

    // "1.4.2 (37)"; "Dev (local)" in a developer build.
    QString versionDisplay() const;

    // The identity compiled into this build, with the bundle path of the running program.
    static AppIdentity current();
};

} // namespace quayline
