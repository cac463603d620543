/*
 * Assembles the install script as shell lines: quoted variables first, then helper functions, then
 * the main run. The run writes its own PID to the work folder, waits for the application's process
 * to end and mends leftovers. It then copies the new bundle into a stage folder and exchanges it
 * with the current one. A failed copy or exchange relaunches the old bundle and exits with 1; the
 * EXIT trap calls finish on either outcome.
 */
#include "update/InstallScript.h"

#include "update/UpdateInstaller.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace quayline {

// Example: it's becomes 'it'\''s', which the shell reads as one word. Nothing else is special
// inside single quotes, and an empty value gives '', still one word.
QString InstallScript::quoted(const QString& value)
{
    QString escaped = value;
    escaped.replace(u'\'', u"'\\''"_s);
    return u'\'' + escaped + u'\'';
}

// Testing /proc/self picks the branch at run time. Without /proc, kill -0 fails for a gone process
// and ps gives the state, with one leading space stripped; a state of Z, X or x, or an empty one,
// counts as ended.
QStringList InstallScript::runningFunction()
{
    // A process that has ended but is not yet reaped (a zombie) still answers `kill -0`: its state
    // says it has ended. On Linux the state is the field after the last ")" of /proc/PID/stat (the
    // command name before it may hold anything); elsewhere ps reports it.
    return {
        u"running() {"_s,
        u"  local stat state"_s,
        u"  if [ -d /proc/self ]; then"_s,
        u"    stat=\"$(cat \"/proc/$1/stat\" 2>/dev/null)\" || return 1"_s,
        u"    state=\"${stat##*) }\""_s,
        u"    state=\"${state%% *}\""_s,
        u"  else"_s,
        u"    kill -0 \"$1\" >/dev/null 2>&1 || return 1"_s,
        u"    state=\"$(ps -o stat= -p \"$1\" 2>/dev/null || true)\""_s,
        u"    state=\"${state# }\""_s,
        u"  fi"_s,
        u"  case \"$state\" in"_s,
        u"    Z*|X*|x*|'') return 1 ;;"_s,
        u"  esac"_s,
        u"}"_s,
    };
}

// Each word of the copy command is quoted on its own, so each stays a single shell word. Relaunch
// uses the open tool when one is given, first on the bundle path and then by identifier; otherwise
// it starts the program in the background under nohup.
QString InstallScript::text(const SystemTools& tools) const
{
    QStringList copy;
    for (const QString& word : tools.copyCommand)
        copy.append(quoted(word));
    const QString launch =
        tools.openTool.isEmpty()
            ? u"  nohup \"$CURRENT_APP\"/%1 >/dev/null 2>&1 &"_s.arg(quoted(tools.programInBundle))
            : u"  %1 \"$CURRENT_APP\" >/dev/null 2>&1 || %1 -b \"$BUNDLE_ID\""_s.arg(quoted(tools.openTool));

    // With set -euo pipefail, any unguarded failure or unset variable ends the script and so fires
    // the EXIT trap; steps that may fail harmlessly end in || true.
    QStringList lines{
        u"#!"_s + tools.shell,
        u"set -euo pipefail"_s,
        u"CURRENT_APP="_s + quoted(currentAppPath),
        u"NEW_APP="_s + quoted(newAppPath),
        u"WORK_DIR="_s + quoted(workDirectoryPath),
        u"BUNDLE_ID="_s + quoted(bundleIdentifier),
        u"APP_PID="_s + QString::number(processIdentifier),
        u"SWAP="_s + quoted(tools.exchangeTool),
        u"STAGE_DIR=''"_s,
        QString(),
        u"relaunch() {"_s,
        launch,
        u"}"_s,
        // Parts of an unpacked tree may be unwritable; they are made writable first.
        u"remove_tree() {"_s,
        u"  chmod -R u+rwx \"$1\" >/dev/null 2>&1 || true"_s,
        u"  rm -rf \"$1\" >/dev/null 2>&1 || true"_s,
        u"}"_s,
    };
    lines.append(runningFunction());
    // in_use counts a folder as busy only while the PID in its owner file still runs, so recover
    // spares a live script's folders. A bundle is moved back only when nothing, not even a
    // dangling link, is at the bundle path, so later stages cannot overwrite it. Work folders
    // without an owner file, and this script's own, are kept. nullglob makes a glob with no match
    // run its loop zero times.
    lines.append(QStringList{
        u"in_use() {"_s,
        u"  local owner"_s,
        u"  owner=\"$(head -c 32 \"$1/%1\" 2>/dev/null || true)\""_s.arg(
            QString::fromLatin1(UpdateInstaller::ownerFileName)),
        u"  [ -n \"$owner\" ] && running \"$owner\""_s,
        u"}"_s,
        // What an interrupted install left: a bundle moved aside goes back, stale folders go.
        u"recover() {"_s,
        u"  local stage work"_s,
        u"  for stage in \"$(dirname \"$CURRENT_APP\")\"/%1*; do"_s.arg(
            QString::fromLatin1(UpdateInstaller::stageDirectoryPrefix)),
        u"    [ -d \"$stage\" ] && [ ! -L \"$stage\" ] || continue"_s,
        u"    if [ ! -e \"$CURRENT_APP\" ] && [ ! -L \"$CURRENT_APP\" ] && [ -d \"$stage/old\" ]; then"_s,
        u"      mv \"$stage/old\" \"$CURRENT_APP\" || true"_s,
        u"    fi"_s,
        u"    in_use \"$stage\" || remove_tree \"$stage\""_s,
        u"  done"_s,
        u"  for work in \"$(dirname \"$WORK_DIR\")\"/%1*; do"_s.arg(
            QString::fromLatin1(UpdateInstaller::workDirectoryPrefix)),
        u"    [ \"$work\" != \"$WORK_DIR\" ] && [ -f \"$work/%1\" ] && [ ! -L \"$work\" ] || continue"_s.arg(
            QString::fromLatin1(UpdateInstaller::ownerFileName)),
        u"    in_use \"$work\" || remove_tree \"$work\""_s,
        u"  done"_s,
        u"}"_s,
        u"finish() {"_s,
        u"  [ -z \"$STAGE_DIR\" ] || remove_tree \"$STAGE_DIR\""_s,
        u"  remove_tree \"$WORK_DIR\""_s,
        u"}"_s,
        u"trap finish EXIT"_s,
        u"shopt -s nullglob 2>/dev/null || setopt nullglob"_s,
        u"echo \"$$\" > \"$WORK_DIR/%1\""_s.arg(QString::fromLatin1(UpdateInstaller::ownerFileName)),
        QString(),
        u"while running \"$APP_PID\"; do"_s,
        u"  sleep 0.2"_s,
        u"done"_s,
        QString(),
        u"recover"_s,
        // The stage folder sits beside the bundle, so the exchange stays on one file system.
        u"if ! STAGE_DIR=\"$(mktemp -d \"$(dirname \"$CURRENT_APP\")/%1XXXXXX\")\"; then"_s.arg(
            QString::fromLatin1(UpdateInstaller::stageDirectoryPrefix)),
        u"  STAGE_DIR=''"_s,
        u"  relaunch"_s,
        u"  exit 1"_s,
        u"fi"_s,
        u"echo \"$$\" > \"$STAGE_DIR/%1\""_s.arg(QString::fromLatin1(UpdateInstaller::ownerFileName)),
        u"if ! "_s + copy.join(u' ') +
            u" \"$NEW_APP\" \"$STAGE_DIR/new\" || ! \"$SWAP\" \"$STAGE_DIR/new\" \"$CURRENT_APP\"; then"_s,
        u"  relaunch"_s,
        u"  exit 1"_s,
        u"fi"_s,
    });
    // A failure to remove the quarantine attribute is ignored, so the relaunch still runs.
    if (!tools.quarantineTool.isEmpty())
        lines.append(quoted(tools.quarantineTool) +
                     u" -dr com.apple.quarantine \"$CURRENT_APP\" >/dev/null 2>&1 || true"_s);
    // Reached only after both the copy and the exchange succeeded, so this starts the new bundle.
    lines.append(u"relaunch"_s);
    return lines.join(u'\n');
}

} // namespace quayline
