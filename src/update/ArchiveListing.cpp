#include "update/ArchiveListing.h"

#include <QDir>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
// A name is only safe when it stays below the archive's root: not absolute and no ".." part.
bool escapes(const QString& path)
{
    if (path.startsWith(u'/'))
        return true;
    const QStringList parts = path.split(u'/');
    return parts.contains(u".."_s);
}

// The parts of a relative name without empty and "." parts: "./Quayline.app//bin" is Quayline.app, bin.
QStringList partsOf(const QString& path)
{
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    parts.removeAll(u"."_s);
    return parts;
}

// Whether `target`, read from inside the folder `folder` (parts below the archive's root), stays
// inside the top folder that `folder` belongs to.
bool staysInside(QStringList folder, const QString& target)
{
    if (folder.isEmpty() || target.isEmpty() || target.startsWith(u'/'))
        return false;
    const QString topFolder = folder.first();
    for (const QString& part : partsOf(target)) {
        if (part == ".."_L1) {
            if (folder.isEmpty())
                return false;
            folder.removeLast();
        } else {
            folder.append(part);
        }
    }
    return !folder.isEmpty() && folder.first() == topFolder;
}
} // namespace

ArchiveListing::ArchiveListing(QString listing)
    : m_listing(std::move(listing))
{
}

QString ArchiveListing::takeFormat(QString& listing)
{
    static const QLatin1StringView marker("Archive Format: ");
    qsizetype end = listing.size();
    while (end > 0 && listing.at(end - 1) == u'\n')
        --end;
    const qsizetype start = listing.lastIndexOf(u'\n', end - 1) + 1;
    const QString line = listing.mid(start, end - start);
    if (!line.startsWith(marker))
        return u"the archive format is not stated"_s;
    listing.truncate(start);
    static const QRegularExpression accepted(
        u"^Archive Format: POSIX (ustar|pax interchange) format,\\s+Compression: gzip$"_s);
    if (!accepted.match(line).hasMatch())
        return u"not a gzip-compressed tar archive: "_s + line.mid(marker.size()).left(100);
    return QString();
}

QString ArchiveListing::problem(qsizetype maximumEntries, qint64 maximumBytes) const
{
    const QStringList lines = m_listing.split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() > maximumEntries)
        return u"more than %1 entries"_s.arg(maximumEntries);
    qint64 bytes = 0;
    for (const QString& line : lines) {
        if (const QString problem = lineProblem(line, bytes); !problem.isEmpty())
            return problem;
        if (bytes > maximumBytes)
            return u"more than %1 bytes"_s.arg(maximumBytes);
    }
    return QString();
}

QString ArchiveListing::lineProblem(const QString& line, qint64& bytes) const
{
    // mode, links, owner, group, size, three date fields, then the name after one space.
    static const QRegularExpression pattern(
        uR"(^(\S{10})\s+\S+\s+\S+\s+\S+\s+(\S+)\s+\S+\s+\S+\s+\S+ (.+)$)"_s);
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return u"unreadable listing line: "_s + line;
    const QString mode = match.captured(1);
    const QString nameField = match.captured(3);
    const QChar type = mode[0];

    if (mode[3] == u's' || mode[3] == u'S')
        return u"set-user-ID entry: "_s + nameField;
    if (mode[6] == u's' || mode[6] == u'S')
        return u"set-group-ID entry: "_s + nameField;

    QString name = nameField;
    QString target;
    const qsizetype arrow = nameField.indexOf(u" -> "_s);
    const qsizetype hardLink = nameField.indexOf(u" link to "_s);
    if (type == u'l') {
        // A name or target holding the separator again would make the split ambiguous.
        if (arrow < 0 || nameField.indexOf(u" -> "_s, arrow + 1) >= 0 || hardLink >= 0)
            return u"ambiguous link entry: "_s + nameField;
        name = nameField.left(arrow);
        target = nameField.mid(arrow + 4);
    } else if (type == u'h') {
        if (hardLink < 0 || nameField.indexOf(u" link to "_s, hardLink + 1) >= 0 || arrow >= 0)
            return u"ambiguous link entry: "_s + nameField;
        name = nameField.left(hardLink);
        target = nameField.mid(hardLink + 9);
    } else if (type == u'-' || type == u'd') {
        if (arrow >= 0 || hardLink >= 0)
            return u"ambiguous entry name: "_s + nameField;
    } else {
        return u"special file (device, pipe or socket): "_s + nameField;
    }

    if (escapes(name))
        return u"entry outside the archive folder: "_s + name;
    const QStringList parts = partsOf(name);

    // A link is followed from the folder it sits in; a hard link's target is named from the
    // archive's root. Either must stay inside the top folder of the link itself.
    if (type == u'l' && (parts.size() < 2 || !staysInside(parts.mid(0, parts.size() - 1), target)))
        return u"link pointing outside the bundle: "_s + name + u" -> "_s + target;
    if (type == u'h' && (parts.isEmpty() || escapes(target) || partsOf(target).value(0) != parts.first() ||
                         partsOf(target).size() < 2))
        return u"link pointing outside the bundle: "_s + name + u" link to "_s + target;

    if (type == u'-') {
        bool ok = false;
        const qint64 size = match.captured(2).toLongLong(&ok);
        if (!ok || size < 0 || size > (qint64(1) << 62))
            return u"unreadable size: "_s + line;
        bytes += size;
    }
    return QString();
}

} // namespace quayline
