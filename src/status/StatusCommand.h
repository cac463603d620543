#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

namespace quayline {

// `quayline --status`: reads the running instance's summary over the session bus (never fetching
// quotes itself) and prints it in the form a status bar expects, once or at every change.
namespace StatusCommand {

enum class Format { Text, Json, Waybar, I3blocks, Polybar, Tmux, Genmon, Lxqt };

std::optional<Format> parseFormat(const QString& name);
// The names parseFormat() accepts, for the help text.
QString formatNames();
// The colour of a direction as #rrggbb, as the menu-bar label draws it: "up" green and "down" red, or
// the other way round when `risingColour` is "red"; empty for "flat" and anything else.
QString trendColor(const QString& direction, const QString& risingColour = QStringLiteral("green"));
// What one update prints, without the final line break: one line, or several for i3blocks and
// genmon.
QString render(const QVariantMap& properties, Format format);
// What a format prints when no instance runs, without the final line break; empty when the format
// prints nothing then.
QString renderNotRunning(Format format);

struct RunOptions {
    // Print again at every change, until the instance ends.
    bool follow = false;
    // With `follow`: a command line run through /bin/sh each time the output changes. The user's own
    // text; nothing from the instance is ever put into it.
    QString exec;
};
// Prints the summary of the instance that owns `serviceName`; with `follow`, prints again at every
// change until the instance ends. Returns the exit code: 1 when no instance runs or it ends.
int run(const QString& serviceName, Format format, const RunOptions& options = {});

} // namespace StatusCommand

} // namespace quayline
