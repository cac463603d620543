#pragma once

#include "platform/Environment.h"

#include <QByteArray>
#include <QString>

namespace quayline {

// The desktop entry and icons of a relocatable bundle (a "<Name>.app" folder holding bin/quayline and
// share/), installed into the user's XDG data folder ($XDG_DATA_HOME, by default ~/.local/share).
class BundleDesktopEntry {
public:
    // The desktop-file id, also the icon's name.
    static constexpr char applicationID[] = "app.quayline.Quayline";
    // The uuid of the GNOME Shell extension, also the name of its folder.
    static constexpr char shellExtensionUuid[] = "quayline@quayline.app";

    BundleDesktopEntry(QString bundlePath, EnvironmentSource environment = systemEnvironment());

    // Whether the folder is a bundle that carries a desktop entry.
    bool isBundle() const;
    // Where the user's copy of the entry goes.
    QString userEntryPath() const;
    // The bundle's entry with Exec naming the bundle's program by its absolute path.
    QByteArray entryText() const;
    // Writes the user's entry and copies the bundle's icons into the user's hicolor theme, unless the
    // entry already reads as it should. False when something could not be written.
    bool install() const;
    // Where the user's copy of the GNOME Shell extension goes.
    QString userShellExtensionPath() const;
    // Copies the bundle's GNOME Shell extension (share/gnome-shell/extensions/<uuid>/) into the
    // user's data folder, replacing a copy that differs as a whole; nothing when the copy already
    // matches or the bundle has none. Enabling it stays the user's choice. False when it could not be
    // written; a failed copy leaves the previous one in place.
    bool installShellExtension() const;

private:
    QString dataHome() const;

    QString m_bundlePath;
    EnvironmentSource m_environment;
};

} // namespace quayline
