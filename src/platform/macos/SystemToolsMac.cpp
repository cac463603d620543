/*
 * Fixed macOS tools and file names for installing an update: a code-signed bundle, unpacked and
 * copied with ditto, checked with codesign and spctl, run through a zsh script, and installed only
 * under /Applications.
 */
#include "platform/SystemTools.h"

using namespace Qt::StringLiterals;

namespace quayline {

SystemTools SystemTools::current()
{
    SystemTools tools;
    tools.signing = BundleSigning::CodeSignature;
    tools.archiveTool = u"/usr/bin/ditto"_s;
    tools.signatureTool = u"/usr/bin/codesign"_s;
    tools.policyTool = u"/usr/sbin/spctl"_s;
    tools.shell = u"/bin/zsh"_s;
    tools.exchangeTool = u"quayline-swap"_s;
    // A list, so arguments can follow the program.
    tools.copyCommand = {u"/usr/bin/ditto"_s};
    tools.quarantineTool = u"/usr/bin/xattr"_s;
    tools.openTool = u"/usr/bin/open"_s;
    tools.programInBundle = u"Contents/MacOS/Quayline"_s;
    tools.archiveFileName = u"Quayline-macOS.zip"_s;
    tools.scriptFileName = u"install-update.zsh"_s;
    tools.installRoots = {u"/Applications/"_s};
    tools.requiresWritableParent = false;
    return tools;
}

} // namespace quayline
