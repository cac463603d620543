/*
 * Fills SystemTools with fixed Linux values: manifest signing checked with minisign, bsdtar for
 * the archive, a bash install script, and bundles placed under /opt or ~/Applications.
 */
#include "platform/SystemTools.h"

#include "platform/BundleLayout.h"

using namespace Qt::StringLiterals;

namespace quayline {

SystemTools SystemTools::current()
{
    SystemTools tools;
    tools.signing = BundleSigning::SignedManifest;
    tools.archiveTool = u"/usr/bin/bsdtar"_s;
    tools.signatureTool = u"/usr/bin/minisign"_s;
    tools.shell = u"/bin/bash"_s;
    tools.exchangeTool = u"quayline-swap"_s;
    // -R copies a folder tree, and -P keeps symbolic links as links instead of following them.
    tools.copyCommand = {u"/bin/cp"_s, u"-R"_s, u"-P"_s};
    tools.programInBundle = u"bin/quayline"_s;
    tools.archiveFileName = u"Quayline-linux.tar.gz"_s;
    tools.scriptFileName = u"install-update.sh"_s;
    tools.installRoots = {u"/opt/"_s, u"~/Applications/"_s};
    tools.installLocation = SystemTools::InstallLocation::OptOrHomeApplications;
    tools.installableBundleNames = BundleLayout::bundleNames();
    tools.requiresWritableParent = true;
    return tools;
}

} // namespace quayline
