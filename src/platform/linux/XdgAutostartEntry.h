#pragma once

#include "platform/Environment.h"
#include "platform/LoginItem.h"

#include <QString>

namespace quayline {

// Starting at login through an XDG autostart entry: a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart) that the session starts at login.
class XdgAutostartEntry final : public LoginItem {
public:
    // The entry's file name: the application's desktop-file id.
    static constexpr char fileName[] = "app.quayline.Quayline.desktop";

    // `programPath` is the program the entry starts: the running program, so a relocated bundle
    // starts itself and not some other copy.
    XdgAutostartEntry(QString programPath, EnvironmentSource environment = systemEnvironment());

    // The entry's path under the environment's configuration folder.
    QString filePath() const;

    bool isSupported() const override { return true; }
    // True when the entry exists and the desktop has not switched it off (Hidden=true, or GNOME's
    // X-GNOME-Autostart-enabled=false, which session managers write when a user turns an entry off).
    bool isEnabled() const override;
    // Writes the entry (replacing any in one step) or removes it.
    bool setEnabled(bool enabled) override;

    // A path as the one argument of a desktop entry's Exec key: quoted, with the characters the
    // desktop entry format reserves inside quotes escaped, then with the backslashes of that
    // escaping doubled because Exec is also a string value, and with "%" doubled so it is not read
    // as a field code.
    static QString execArgument(const QString& path);
    // The entry's text, starting `programPath`.
    static QByteArray entryText(const QString& programPath);

private:
    QString m_programPath;
    EnvironmentSource m_environment;
};

} // namespace quayline
