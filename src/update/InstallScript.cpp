#include "update/InstallScript.h"

#include <QStringList>

using namespace Qt::StringLiterals;

QString InstallScript::quoted(const QString& value)
{
    QString escaped = value;
    escaped.replace(u'\'', u"'\\''"_s);
    return u'\'' + escaped + u'\'';
}

QString InstallScript::text(const SystemTools& tools) const
{
    QStringList copy;
    for (const QString& word : tools.copyCommand)
        copy.append(quoted(word));
    const QString launch =
        tools.openTool.isEmpty()
            ? u"  nohup \"$CURRENT_APP\"/%1 >/dev/null 2>&1 &"_s.arg(quoted(tools.programInBundle))
            : u"  %1 \"$CURRENT_APP\" >/dev/null 2>&1 || %1 -b \"$BUNDLE_ID\""_s.arg(quoted(tools.openTool));

    QStringList lines{
        u"#!"_s + tools.shell,
        u"set -euo pipefail"_s,
        u"CURRENT_APP="_s + quoted(currentAppPath),
        u"NEW_APP="_s + quoted(newAppPath),
        u"WORK_DIR="_s + quoted(workDirectoryPath),
        u"BUNDLE_ID="_s + quoted(bundleIdentifier),
        u"APP_PID="_s + QString::number(processIdentifier),
        QString(),
        u"relaunch() {"_s,
        launch,
        u"}"_s,
        QString(),
        u"while kill -0 \"$APP_PID\" >/dev/null 2>&1; do"_s,
        u"  sleep 0.2"_s,
        u"done"_s,
        QString(),
        // The staging folder sits beside the bundle, so both moves are renames on one file system.
        u"if ! STAGE_DIR=\"$(mktemp -d \"$(dirname \"$CURRENT_APP\")/.quayline-update.XXXXXX\")\"; then"_s,
        u"  relaunch"_s,
        u"  exit 1"_s,
        u"fi"_s,
        u"if ! "_s + copy.join(u' ') + u" \"$NEW_APP\" \"$STAGE_DIR/new\"; then"_s,
        u"  rm -rf \"$STAGE_DIR\""_s,
        u"  relaunch"_s,
        u"  exit 1"_s,
        u"fi"_s,
        u"if ! mv \"$CURRENT_APP\" \"$STAGE_DIR/old\"; then"_s,
        u"  rm -rf \"$STAGE_DIR\""_s,
        u"  relaunch"_s,
        u"  exit 1"_s,
        u"fi"_s,
        u"if ! mv \"$STAGE_DIR/new\" \"$CURRENT_APP\"; then"_s,
        u"  mv \"$STAGE_DIR/old\" \"$CURRENT_APP\""_s,
        u"  rm -rf \"$STAGE_DIR\""_s,
        u"  relaunch"_s,
        u"  exit 1"_s,
        u"fi"_s,
        u"rm -rf \"$STAGE_DIR\""_s,
    };
    if (!tools.quarantineTool.isEmpty())
        lines.append(quoted(tools.quarantineTool) +
                     u" -dr com.apple.quarantine \"$CURRENT_APP\" >/dev/null 2>&1 || true"_s);
    lines.append(u"relaunch"_s);
    lines.append(u"rm -rf \"$WORK_DIR\""_s);
    return lines.join(u'\n');
}
