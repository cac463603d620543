#pragma once

#include <QString>
#include <QStringList>

namespace quayline {

// The system tools and locations the update flow relies on, chosen per platform. The installer and
// its script take every path from here, so tests can hand in their own.
struct SystemTools {
    // How a bundle proves who made it.
    enum class BundleSigning {
        // The platform's code signature: a signature tool that verifies and shows the signing
        // details, and a separate execution-policy tool.
        CodeSignature,
        // A manifest of every file inside the bundle, signed with minisign; the policy is that the
        // signature was made with one of the publisher keys pinned in the build.
        SignedManifest,
    };

    BundleSigning signing = BundleSigning::SignedManifest;
    // Unpacks the update archive. With a signed manifest it also lists the archive, so the entries
    // can be checked before anything is written.
    QString archiveTool;
    // Verifies the bundle's signature and shows its signing details.
    QString signatureTool;
    // Assesses the bundle against the system's execution policy (code signatures only).
    QString policyTool;
    // Runs the install script.
    QString shell;
    // Copies a bundle in the install script: the tool followed by its options.
    QStringList copyCommand;
    // Exchanges two paths in one atomic step (the install script swaps the bundles with it). A
    // relative path names a program beside the running one.
    QString exchangeTool;
    // Removes the quarantine attribute from the installed bundle; empty where there is none.
    QString quarantineTool;
    // Opens the installed bundle; when empty the script starts programInBundle directly.
    QString openTool;
    // The program inside a bundle, relative to the bundle folder.
    QString programInBundle;
    // File names of the downloaded archive and the install script inside the work folder.
    QString archiveFileName;
    QString scriptFileName;
    // Folders under which a running bundle may be replaced in place. A leading "~/" stands for the
    // user's home folder. Every entry ends with "/".
    QStringList installRoots;
    // Where installRoots are, as the update texts name them: "Install Quayline in Applications to
    // update automatically." Each place has whole sentences of its own, so that they translate.
    enum class InstallLocation { Applications, OptOrHomeApplications };
    InstallLocation installLocation = InstallLocation::Applications;
    // Bundle folder names that may be replaced in place; empty when any name may.
    QStringList installableBundleNames;
    // Whether the folder holding the bundle must be writable by the user for an in-place install.
    bool requiresWritableParent = false;

    // The tools of the running platform.
    static SystemTools current();
};

} // namespace quayline
