#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// `quayline --status`: reads the running instance's summary over the session bus (never fetching
// quotes itself) and prints it in the form a status bar expects, once or at every change.
namespace StatusCommand {

enum class Format { Text, Json, Waybar, I3blocks, Polybar, Tmux };

std::optional<Format> parseFormat(const QString& name);
// The names parseFormat() accepts, for the help text.
QString formatNames();
// What one update prints, without the final line break: one line, or three for i3blocks.
QString render(const QVariantMap& properties, Format format);
// Prints the summary of the instance that owns `serviceName`; with `follow`, prints again at every
// change until the instance ends. Returns the exit code: 1 when no instance runs or it ends.
int run(const QString& serviceName, Format format, bool follow);

} // namespace StatusCommand
