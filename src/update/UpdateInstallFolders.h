#pragma once

#include "platform/SystemTools.h"

#include <QString>
#include <chrono>

namespace quayline {

// The folders of an update installation: the private work folder in which a bundle is downloaded and
// checked, the stage folders beside the bundle in which the install script swaps it, the owner file
// that tells which process uses one, what an interrupted install leaves behind, and where a bundle
// may be replaced in place at all.
class UpdateInstallFolders {
public:
    static constexpr char workDirectoryPrefix[] = "Quayline-update-";
    static constexpr char extractDirectoryName[] = "extract";
    // Folders beside the bundle in which the install script stages a swap.
    static constexpr char stageDirectoryPrefix[] = ".quayline-update.";
    // Inside a work or stage folder: the identifier of the process that uses it.
    static constexpr char ownerFileName[] = "owner.pid";

    // Makes `path` and the folders above it; throws AppError when it cannot.
    static void makeDirectory(const QString& path);
    // Makes the work folder `workDirectory` in an existing folder, private to the user, owned by
    // `processIdentifier`; throws AppError when it cannot.
    static void makeWorkDirectory(const QString& workDirectory, qint64 processIdentifier);
    // Files get the executable bit or not, nothing else: no set-ID bits, no write access for others.
    static void normalizePermissions(const QString& root);

    // Whether a bundle at `bundlePath` may be replaced in place: under one of the install roots, with
    // an accepted name, and (where required) a bundle folder the user can move out of a folder the
    // user can write.
    static bool canInstallInPlace(const SystemTools& tools, const QString& bundlePath,
                                  const QString& homePath);

    // Mends what an interrupted install left: puts back a bundle that a stage folder beside
    // `bundlePath` still holds while `bundlePath` is missing, and removes the stage folders and the
    // work folders in `temporaryDirectory` that no running process uses.
    static void recoverInterruptedInstall(const QString& bundlePath, const QString& temporaryDirectory);
    // Removes a folder and everything in it, even parts an archive made unreadable or unwritable.
    static bool removeTree(const QString& path);

private:
    // Whether a running process still uses the folder. A folder without an owner is in use only while
    // `unownedGrace` has not passed since it last changed.
    static bool inUse(const QString& folder, std::chrono::seconds unownedGrace);
};

} // namespace quayline
