#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quayline {

// The list of everything inside an application bundle, as the publisher signed it: every folder,
// every file with its executable bit and SHA-256, every symbolic link with its target. The manifest,
// its signature and the signer's public key sit at the top of the bundle and are not listed.
class BundleManifest {
public:
    static constexpr char manifestFileName[] = ".manifest";
    static constexpr char signatureFileName[] = ".manifest.minisig";
    static constexpr char publicKeyFileName[] = ".manifest.pub";
    // Far above the manifest of any bundle (about 200 bytes an entry); a larger one is refused
    // unread.
    static constexpr qsizetype maximumBytes = 8 * 1024 * 1024;

    struct Entry {
        enum class Type { Directory, File, Link, Other };
        QString path; // relative to the bundle folder, "/"-separated
        Type type = Type::File;
        bool executable = false; // files only
        QByteArray sha256;       // files only, lower-case hexadecimal
        QString target;          // links only, exactly as stored in the link

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    BundleManifest() = default;
    explicit BundleManifest(QList<Entry> entries);

    // Everything inside the bundle folder, without following links. Anything that is neither a
    // folder, a file nor a link is listed as Other and can never match a signed manifest.
    static BundleManifest scan(const QString& bundlePath);

    // The manifest's stored form: compact JSON, entries sorted by path.
    QByteArray toJson() const;
    // Throws DecodingError when the text is not a manifest or is larger than maximumBytes.
    static BundleManifest fromJson(const QByteArray& json);

    // How `actual` differs from this manifest, one line per entry; empty when they match exactly.
    QStringList differences(const BundleManifest& actual) const;

    const QList<Entry>& entries() const { return m_entries; }

private:
    QList<Entry> m_entries;
};

} // namespace quayline
