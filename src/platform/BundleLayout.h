#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quayline {

// How this application's bundle is named and recognised on every platform: the one place the update
// flow and the platform tools take these facts from.
namespace BundleLayout {
// Folder names of this application's bundle, the current name first, then the earlier one.
QStringList bundleNames();
// The bundle identifier taken when the build states none.
QString fallbackBundleIdentifier();
// Whether the process runs inside an app sandbox: the sandbox's container variable is present,
// whatever its value (even an empty one).
bool runsInSandbox(const QProcessEnvironment& environment);
} // namespace BundleLayout

} // namespace quayline
