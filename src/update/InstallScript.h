#pragma once

#include "platform/SystemTools.h"

#include <QString>
#include <QStringList>

namespace quayline {

// The shell script that replaces the running bundle once the application has quit.
//
// It waits for the old process to end, mends what an interrupted earlier install left, copies the new
// bundle into a stage folder beside the old one and exchanges the two in one atomic step, so that at
// every moment, even when the script is killed, a complete bundle sits at the bundle's path. When the
// copy or the exchange fails the old bundle is relaunched. Whatever happens, the script removes its
// stage and work folders when it ends.
struct InstallScript {
    QString currentAppPath;
    QString newAppPath;
    QString workDirectoryPath;
    QString bundleIdentifier;
    qint64 processIdentifier = 0;

    // The script text: UTF-8, lines joined by a single LF, no LF after the last line.
    QString text(const SystemTools& tools) const;

    // The script's shell function `running PID`: succeeds while the process runs, fails once it has
    // ended, also while it waits to be reaped.
    static QStringList runningFunction();

    // `value` as one single-quoted shell word: every single quote inside is written as '\''.
    static QString quoted(const QString& value);
};

} // namespace quayline
