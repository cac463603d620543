/*
 * Builds, serialises, parses and compares a list of bundle entries. Each entry is a path with a
 * type; a file also has an executable flag and a lowercase SHA-256 hex digest, and a link has a
 * target. scan() walks a bundle folder on disk, fromJson() reads a manifest document, and
 * differences() compares two lists, giving one line per path that is missing, extra or changed.
 * Every list is sorted by path in the constructor, so toJson() writes a stable order. The
 * manifest, signature and public-key files are skipped by scan(), so they never appear as entries
 * of a scanned bundle.
 */
#include "update/BundleManifest.h"

#include "net/AppError.h"
#include "net/JsonReader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <algorithm>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
namespace fs = std::filesystem;

QString fromNative(const fs::path& path)
{
    // Uses the 8-bit path string and QFile::decodeName, the reverse of toNative(), so a name
    // survives the round trip.
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

fs::path toNative(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QByteArray fileDigest(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened or read throws AppError naming it, which ends the whole scan.
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData(QIODevice*) reads the file in chunks up to its end, so a large file is not loaded
    // whole.
    if (!hash.addData(&file))
        throw AppError(u"Cannot read %1"_s.arg(path));
    // Lowercase hex, 64 characters for SHA-256, the same form fromJson() lowercases manifest
    // digests to.
    return hash.result().toHex();
}

bool isSignatureFile(const QString& relativePath)
{
    // Compared with the whole relative path, so only these names at the bundle's root are skipped;
    // a file of the same name in a subfolder is still listed.
    return relativePath == QLatin1StringView(BundleManifest::manifestFileName) ||
           relativePath == QLatin1StringView(BundleManifest::signatureFileName) ||
           relativePath == QLatin1StringView(BundleManifest::publicKeyFileName);
}

QString typeName(BundleManifest::Entry::Type type)
{
    switch (type) {
    case BundleManifest::Entry::Type::Directory:
        return u"directory"_s;
    case BundleManifest::Entry::Type::File:
        return u"file"_s;
    case BundleManifest::Entry::Type::Link:
        return u"link"_s;
    case BundleManifest::Entry::Type::Other:
        break;
    }
    return u"other"_s;
}

QString describe(const BundleManifest::Entry& entry)
{
    // Text for difference lines, e.g. "file (executable) <digest>" or "link to lib/x".
    switch (entry.type) {
    case BundleManifest::Entry::Type::File:
        return u"file%1 %2"_s.arg(entry.executable ? u" (executable)"_s : QString(),
                                  QString::fromLatin1(entry.sha256));
    case BundleManifest::Entry::Type::Link:
        return u"link to "_s + entry.target;
    case BundleManifest::Entry::Type::Directory:
    case BundleManifest::Entry::Type::Other:
        break;
    }
    return typeName(entry.type);
}

// Stable, so that entries sharing a path keep their order through every write and read.
void sortEntries(QList<BundleManifest::Entry>& entries)
{
    // Compares paths as QStrings by UTF-16 code unit, so "Z" sorts before "a".
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const BundleManifest::Entry& a, const BundleManifest::Entry& b) { return a.path < b.path; });
}
} // namespace

BundleManifest::BundleManifest(QList<Entry> entries)
    : m_entries(std::move(entries))
{
    // Sorting here gives scan() and fromJson() the same order, whatever order the folder walk or
    // the JSON array had.
    sortEntries(m_entries);
}

BundleManifest BundleManifest::scan(const QString& bundlePath)
{
    const fs::path root = toNative(bundlePath);
    std::error_code error;
    // With directory_options::none, a symlinked folder is not descended into, so it is recorded as
    // a single Link entry.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    if (error)
        throw AppError(u"Cannot read %1: %2"_s.arg(bundlePath, QString::fromStdString(error.message())));
    QList<Entry> entries;
    // increment(error) reports failures through error instead of throwing, so each step's error is
    // checked before its entry is used.
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            throw AppError(u"Cannot read %1: %2"_s.arg(bundlePath, QString::fromStdString(error.message())));
        const fs::path& path = it->path();
        Entry entry;
        // Relative to the root and with '/' separators: for the root /tmp/b, /tmp/b/bin/app gives
        // "bin/app".
        entry.path = fromNative(path.lexically_relative(root).generic_string());
        if (isSignatureFile(entry.path))
            continue;
        // symlink_status() describes the link itself and not what it points at, so a link to a
        // folder is a Link and not a Directory.
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            entry.type = Entry::Type::Link;
            // The target is stored as written in the link, relative or absolute, without being
            // resolved.
            entry.target = fromNative(fs::read_symlink(path));
        } else if (fs::is_directory(status)) {
            entry.type = Entry::Type::Directory;
        } else if (fs::is_regular_file(status)) {
            entry.type = Entry::Type::File;
            const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
            // Any one execute bit makes the entry executable: mode 0744 counts, 0644 does not.
            entry.executable = (status.permissions() & exec) != fs::perms::none;
            entry.sha256 = fileDigest(fromNative(path));
        } else {
            // Devices, pipes and sockets are kept as Other, so they still show up in
            // differences().
            entry.type = Entry::Type::Other;
        }
        entries.append(entry);
    }
    return BundleManifest(entries);
}

QByteArray BundleManifest::toJson() const
{
    QJsonArray array;
    for (const Entry& entry : m_entries) {
        QJsonObject object{{u"path"_s, entry.path}, {u"type"_s, typeName(entry.type)}};
        if (entry.type == Entry::Type::File) {
            object.insert(u"executable"_s, entry.executable);
            object.insert(u"sha256"_s, QString::fromLatin1(entry.sha256));
        } else if (entry.type == Entry::Type::Link) {
            object.insert(u"target"_s, entry.target);
        }
        array.append(object);
    }
    // Format 1 is the only value fromJson() accepts.
    const QJsonObject document{{u"format"_s, 1}, {u"entries"_s, array}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

BundleManifest BundleManifest::fromJson(const QByteArray& json)
{
    // The size is checked before parsing, so an oversized document is refused without being
    // parsed.
    if (json.size() > maximumBytes)
        throw DecodingError(DecodingError::Kind::InvalidValue,
                            u"$: the manifest is larger than %1 bytes"_s.arg(maximumBytes));
    const JsonReader reader(JsonReader::parseObject(json));
    if (reader.requiredInteger("format"_L1) != 1)
        throw DecodingError(DecodingError::Kind::InvalidValue, u"$.format: unknown manifest format"_s);
    const QJsonArray array = reader.requiredArray("entries"_L1);
    QList<Entry> entries;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const JsonReader item = reader.objectAt(array, i, "entries"_L1);
        Entry entry;
        entry.path = item.requiredString("path"_L1);
        const QString type = item.requiredString("type"_L1);
        if (type == "directory"_L1) {
            entry.type = Entry::Type::Directory;
        } else if (type == "file"_L1) {
            entry.type = Entry::Type::File;
            entry.executable = item.requiredBool("executable"_L1);
            // Lowercased so that an uppercase digest in the JSON matches fileDigest()'s lowercase
            // hex.
            entry.sha256 = item.requiredString("sha256"_L1).toLatin1().toLower();
        } else if (type == "link"_L1) {
            entry.type = Entry::Type::Link;
            entry.target = item.requiredString("target"_L1);
        } else {
            // Any other type fails the whole manifest, including the "other" that toJson() writes
            // for Type::Other.
            throw DecodingError(DecodingError::Kind::InvalidValue,
                                item.path() + u".type: unknown entry type"_s);
        }
        entries.append(entry);
    }
    return BundleManifest(entries);
}

QStringList BundleManifest::differences(const BundleManifest& actual) const
{
    // A QMap keeps one entry per path, the last one inserted. A repeated path leaves the map
    // smaller than m_entries, which the final check reports.
    QMap<QString, Entry> expected;
    for (const Entry& entry : m_entries)
        expected.insert(entry.path, entry);
    QMap<QString, Entry> found;
    for (const Entry& entry : actual.m_entries)
        found.insert(entry.path, entry);

    QStringList lines;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const auto other = found.constFind(it.key());
        if (other == found.cend())
            lines.append(it.key() + u": missing"_s);
        else if (*other != *it)
            lines.append(it.key() + u": expected "_s + describe(*it) + u", found "_s + describe(*other));
    }
    // Extra paths come after all missing and changed ones, in path order, since a QMap iterates by
    // key.
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (!expected.contains(it.key()))
            lines.append(it.key() + u": not in the manifest"_s);
    }
    // Two entries with the same path in a manifest cannot both match one tree.
    if (expected.size() != m_entries.size())
        lines.append(u"the manifest lists a path twice"_s);
    // An empty list means the tree matches the manifest.
    return lines;
}

} // namespace quayline
