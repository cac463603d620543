#pragma once

#include "platform/Environment.h"

#include <QByteArray>
#include <QString>

// The desktop entry and icons of a relocatable bundle (a "<Name>.app" folder holding bin/quayline and
// share/), installed into the user's XDG data folder ($XDG_DATA_HOME, by default ~/.local/share).
class BundleDesktopEntry {
public:
    // The desktop-file id, also the icon's name.
    static constexpr char applicationID[] = "app.quayline.Quayline";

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

private:
    QString dataHome() const;

    QString m_bundlePath;
    EnvironmentSource m_environment;
};
