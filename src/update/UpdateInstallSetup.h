#pragma once

#include "platform/SystemTools.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace quayline {

// What the update installation needs from the outside world, so tests can hand in their own tools,
// keys and folders, and start and quit nothing real. A default one pins no key (so it installs
// nothing), names no folder, and starts and quits nothing; the application's composition fills it in.
struct UpdateInstallSetup {
    SystemTools tools = SystemTools::current();
    // The publisher's signing team; an update signed for another team is refused.
    QString expectedTeamIdentifier;
    // minisign public keys (the key line, without the comment line) that may sign a bundle: the
    // current key and the next one.
    QStringList publisherKeys;
    // The platform and CPU architecture a release must be signed for.
    QString platform;
    QString architecture;
    // Where the work folders are made.
    QString temporaryDirectory;
    // The largest archive taken when the update answer states no size, and the limit for a stated
    // size: far above what a bundle needs.
    qint64 maximumArchiveBytes = qint64(512) * 1024 * 1024;
    // The longest any one tool may run (unpacking, checking a signature).
    std::chrono::milliseconds toolTimeout{std::chrono::minutes(2)};
    // This process, whose end the install script waits for.
    std::function<qint64()> processIdentifier;
    // Starts a program that outlives this process; false when it could not be started.
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    // Ends the application once the install script runs.
    std::function<void()> quitApplication;
};

} // namespace quayline
