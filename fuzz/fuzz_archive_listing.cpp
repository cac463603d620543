// The check of an update archive's listing before unpacking. Whatever it accepts is read again here,
// with a few independent lines: no entry may name a place outside the top folder it belongs to, and
// no link may lead out of it.

#include "FuzzCheck.h"

#include "update/ArchiveListing.h"

#include <QStringList>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {

// The folders of a path below the archive's root after resolving "." and "..", or nothing when the
// path is absolute or climbs above the root.
std::optional<QStringList> resolved(const QStringList& base, const QString& path)
{
    if (path.startsWith(u'/'))
        return std::nullopt;
    QStringList folders = base;
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part == "."_L1)
            continue;
        if (part == ".."_L1) {
            if (folders.isEmpty())
                return std::nullopt;
            folders.removeLast();
        } else {
            folders.append(part);
        }
    }
    return folders;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// The name column of a long listing line: what follows the eighth blank-separated field and one space.
std::optional<QString> nameField(const QString& line)
{
    qsizetype pos = 0;
    for (int field = 0; field < 8; ++field) {
        while (pos < line.size() && isBlank(line.at(pos)))
            ++pos;
        const qsizetype start = pos;
        while (pos < line.size() && !isBlank(line.at(pos)))
            ++pos;
        if (pos == start)
            return std::nullopt;
    }
    if (pos >= line.size() || line.at(pos) != u' ')
        return std::nullopt;
    return line.mid(pos + 1);
}

void checkEntry(const QString& line)
{
    const std::optional<QString> field = nameField(line);
    FUZZ_CHECK(field.has_value(), u"accepted a line without a name: "_s + line);
    const QChar type = line.at(0);
    QString name = *field;
    QString target;
    if (type == u'l' || type == u'h') {
        const QString separator = type == u'l' ? u" -> "_s : u" link to "_s;
        const qsizetype at = field->indexOf(separator);
        FUZZ_CHECK(at >= 0, u"accepted a link without a target: "_s + line);
        name = field->left(at);
        target = field->mid(at + separator.size());
    }
    // "." or "./" names the folder the archive is unpacked into, which is not outside it.
    const auto folders = resolved({}, name);
    FUZZ_CHECK(folders.has_value(), u"accepted an entry outside the archive: "_s + line);
    FUZZ_CHECK(!name.split(u'/').contains(u".."_s), u"accepted a name that climbs: "_s + line);
    if (type == u'l' || type == u'h')
        FUZZ_CHECK(!folders->isEmpty(), u"accepted a link in place of the archive's folder: "_s + line);
    if (type == u'l') {
        // Followed from the folder the link sits in.
        const auto lands = resolved(folders->mid(0, folders->size() - 1), target);
        FUZZ_CHECK(lands && !lands->isEmpty() && lands->first() == folders->first(),
                   u"accepted a link out of its folder: "_s + line);
    } else if (type == u'h') {
        // Named from the archive's root.
        const auto lands = resolved({}, target);
        FUZZ_CHECK(lands && lands->size() >= 2 && lands->first() == folders->first(),
                   u"accepted a hard link out of its folder: "_s + line);
    } else {
        FUZZ_CHECK(type == u'-' || type == u'd', u"accepted a special file: "_s + line);
    }
    FUZZ_CHECK(line.at(3) != u's' && line.at(3) != u'S' && line.at(6) != u's' && line.at(6) != u'S',
               u"accepted a set-id entry: "_s + line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString listing = QString::fromUtf8(fuzz::bytes(data, size));
    // Small limits as well, so that the counting paths are reached.
    const ArchiveListing archive(listing);
    const bool accepted = archive.problem().isEmpty();
    const bool acceptedSmall = archive.problem(8, 4096).isEmpty();
    FUZZ_CHECK(accepted || !acceptedSmall, u"refused with large limits but accepted with small ones"_s);
    if (!accepted)
        return 0;
    for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts))
        checkEntry(line);
    return 0;
}
