#pragma once

#include "platform/SystemTools.h"

#include <QString>

// The shell script that replaces the running bundle once the application has quit.
//
// It waits for the old process to end, copies the new bundle into a staging folder beside the old
// one, moves the old bundle aside, moves the new one into place and only then deletes the old one.
// When the copy or the move fails the old bundle is put back (or never left its place) and
// relaunched, so a failed install never leaves the user without the application.
struct InstallScript {
    QString currentAppPath;
    QString newAppPath;
    QString workDirectoryPath;
    QString bundleIdentifier;
    qint64 processIdentifier = 0;

    // The script text: UTF-8, lines joined by a single LF, no LF after the last line.
    QString text(const SystemTools& tools) const;

    // `value` as one single-quoted shell word: every single quote inside is written as '\''.
    static QString quoted(const QString& value);
};
