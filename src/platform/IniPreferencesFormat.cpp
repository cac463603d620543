/*
 * Reads and writes the preferences file for QSettings through a custom format of its own. read()
 * walks the bytes one logical line at a time with nextLine(), turns "[section]" headers into a key
 * prefix, unescapes each key and value, and decodes the value text into a QVariant; a value it
 * cannot decode is stored raw under the unreadable group and its own key is removed. write()
 * groups the flat map by the part of each key before the first "/", writes one section per group
 * in key order, and escapes keys and values the way the reader expects them. format() registers
 * both functions once and hands out the same format afterwards.
 */
#include "platform/IniPreferencesFormat.h"

#include <QDataStream>
#include <QDateTime>
#include <QLoggingCategory>
#include <QMap>
#include <QStringEncoder>
#include <QStringList>
#include <QVariant>
#include <optional>

using namespace Qt::StringLiterals;

namespace quayline {

// Warnings about preferences that read() set aside.
Q_LOGGING_CATEGORY(lcPreferencesFile, "quayline.preferences")

namespace IniPreferencesFormat {
namespace {

// Indexed by a nibble value from 0 to 15 in escapeKey().
constexpr char hexDigits[] = "0123456789ABCDEF";

// Hex value of an ASCII digit in either case, or -1; callers compare the result against their
// base, so octal parsing reuses it.
int digitValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

bool isSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
}

// One logical line of the file: a "key=value" entry, a "[section]" header or anything else. A quoted
// part may span physical lines, as may a backslash before a line break; ";" outside quotes ends the
// line, and a line that starts with it is a comment.
struct Line {
    // Offset of the line's first significant byte in the whole data.
    qsizetype start = 0;
    // Bytes up to, but not including, the break or ';' that ended the line.
    qsizetype length = 0;
    // Offset of the first '=' outside quotes, counted from the start of the data rather than from
    // `start`; -1 when there is none.
    qsizetype equals = -1;
};

// Scans one logical line starting at `position` and leaves `position` on the byte that ended it.
// On the next call, a break there is skipped as space, and a ';' there opens a comment, so the
// rest of that physical line is dropped. Returns false once only spaces and comments remain.
// Example: for "a=1\nb=2" from 0, start is 0, equals is 1, length is 3, and position stops at 3,
// on the "\n".
bool nextLine(QByteArrayView data, qsizetype& position, Line& line)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    line.equals = -1;
    qsizetype start = position;
    // Leading spaces, including blank lines, are skipped, so `start` is the first byte that
    // counts.
    while (start < size && isSpace(data[start]))
        ++start;
    qsizetype i = start;
    while (i < size) {
        const char ch = data[i++];
        if (ch == '=') {
            // Only the first '=' outside quotes splits key from value; later ones belong to the
            // value.
            if (!inQuotes && line.equals == -1)
                line.equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            // A break as the line's first byte is skipped rather than ending an empty line.
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            // A backslash carries the next byte with it, so an escaped quote, ';' or break neither
            // toggles quotes nor ends the line; a CR LF or LF CR pair after it is taken whole.
            if (i < size) {
                const char next = data[i++];
                if (i < size) {
                    const char after = data[i];
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            // A ';' as the line's first byte starts a comment: the rest of the physical line and
            // the spaces after it are dropped, and the line starts afresh.
            if (i == start + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && isSpace(data[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    position = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

// A key as written: "\" separates groups, "%XX" and "%UXXXX" are characters.
QString unescapedKey(QByteArrayView escaped)
{
    // The key is decoded from UTF-8 first, so the escapes are handled on characters, not bytes.
    const QString decoded = QString::fromUtf8(escaped);
    QString key;
    key.reserve(decoded.size());
    qsizetype i = 0;
    while (i < decoded.size()) {
        const QChar ch = decoded[i];
        // Each backslash is a group separator and becomes '/', the reverse of escapeKey().
        if (ch == u'\\') {
            key += u'/';
            ++i;
            continue;
        }
        // A '%' that is the key's last character is kept as it is.
        if (ch != u'%' || i == decoded.size() - 1) {
            key += ch;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        qsizetype digits = 2;
        // "%U" takes four hex digits, otherwise two are taken: "%41" gives 'A' and "%U00E9" gives
        // 'é'.
        if (decoded[first] == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        // When too few characters follow, or they are not hex, the '%' is kept literally and
        // scanning resumes right after it, so "%zz" stays "%zz".
        const ushort code = first + digits <= decoded.size()
                                ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16)
                                : 0;
        if (!ok) {
            key += u'%';
            ++i;
            continue;
        }
        key += QChar(code);
        i = first + digits;
    }
    return key;
}

// Drops spaces and tabs from the end, but never below `limit`, so a trailing "\t" written as an
// escape survives.
void chopTrailingSpaces(QString& text, qsizetype limit)
{
    qsizetype n = text.size();
    while (n > limit && (text[n - 1] == u' ' || text[n - 1] == u'\t'))
        --n;
    text.truncate(n);
}

// A value as written: C escapes, quoted parts, and "," between the elements of a list. Absent
// `list` means the value is one text, in `text`.
struct Unescaped {
    QString text;
    // Present as soon as any unquoted ',' is seen: "a," gives ["a", ""].
    std::optional<QStringList> list;
};

// Works byte by byte. Runs of plain bytes are converted from UTF-8 together, escapes append their
// characters directly, and quotes only switch a mode without being copied.
Unescaped unescapedValue(QByteArrayView value)
{
    Unescaped result;
    QString& text = result.text;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype i = 0;
    const qsizetype size = value.size();
    // Skips only spaces and tabs, used at the value's start, after a closing quote and after each
    // ','.
    const auto skipSpaces = [&] {
        while (i < size && (value[i] == ' ' || value[i] == '\t'))
            ++i;
    };
    skipSpaces();
    // End of the text produced by escapes; trailing-space trimming must not cut into it.
    qsizetype chopLimit = 0;
    while (i < size) {
        const char ch = value[i];
        if (ch == '\\') {
            ++i;
            if (i >= size)
                break;
            const char code = value[i++];
            // Single-letter escapes, each paired with the character it stands for.
            static constexpr char simple[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                                 {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                                 {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool done = false;
            for (const auto& pair : simple) {
                if (code == pair[0]) {
                    text += QLatin1Char(pair[1]);
                    done = true;
                    break;
                }
            }
            if (done) {
                chopLimit = text.size();
                continue;
            }
            // "\x41" gives 'A'. An octal escape starts from its first digit, so "\101" also gives
            // 'A'. There is no limit on the number of digits, and the value wraps at 16 bits.
            if (code == 'x' || (code >= '0' && code <= '7')) {
                // Digits accumulate into one 16-bit character, as the writer's reader does.
                const int base = code == 'x' ? 16 : 8;
                char16_t accumulated = code == 'x' ? 0 : char16_t(code - '0');
                // A bare "\x" with no digits after it adds nothing.
                bool any = code != 'x';
                while (i < size) {
                    const int digit = digitValue(value[i]);
                    if (digit < 0 || digit >= base)
                        break;
                    accumulated = char16_t(accumulated * base + digit);
                    any = true;
                    ++i;
                }
                if (any)
                    text += QChar(accumulated);
            } else if (code == '\n' || code == '\r') {
                if (i < size && (value[i] == '\n' || value[i] == '\r') && value[i] != code)
                    ++i;
            }
            chopLimit = text.size();
            continue;
        }
        // Quotes are not copied. They mark the current element as quoted, which turns off its
        // trailing-space trimming, and after a closing quote the spaces up to the next part are
        // skipped.
        if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
            continue;
        }
        // An unquoted ',' closes one list element: "a , b" gives ["a", "b"], with the space before
        // the comma trimmed and the one after it skipped.
        if (ch == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingSpaces(text, chopLimit);
            if (!result.list)
                result.list.emplace();
            result.list->append(text);
            text.clear();
            chopLimit = 0;
            quoted = false;
            ++i;
            skipSpaces();
            continue;
        }
        // Copies the run up to the next backslash, quote or ',' in one UTF-8 conversion, so
        // multi-byte characters stay whole.
        qsizetype j = i + 1;
        while (j < size && value[j] != '\\' && value[j] != '"' && value[j] != ',')
            ++j;
        text += QString::fromUtf8(value.sliced(i, j - i));
        i = j;
    }
    // The last or only element is trimmed the same way, unless it had quotes.
    if (!quoted)
        chopTrailingSpaces(text, chopLimit);
    if (result.list)
        result.list->append(text);
    return result;
}

// The stream of one date-time as QSettings writes it (QDataStream 5.6, a QVariant): type number 16,
// the null flag, the Julian day, the milliseconds of the day, the Qt::TimeSpec and the offset or zone
// that time kind carries.
// Anything else is not read.
std::optional<QVariant> dateTimeValue(QStringView payload)
{
    // Each character must fit in one byte, because textOf() writes the stream as Latin-1 text.
    for (const QChar ch : payload) {
        if (ch.unicode() > 0xFF)
            return std::nullopt;
    }
    const QByteArray bytes = payload.toLatin1();
    // Type 4, null flag 1, Julian day 8, milliseconds 4 and spec 1 make 18 bytes.
    constexpr qsizetype fixedSize = 4 + 1 + 8 + 4 + 1;
    if (bytes.size() < fixedSize)
        return std::nullopt;
    const auto byteAt = [&](qsizetype at) {
        return quint8(bytes[at]);
    };
    // Big-endian, the QDataStream default byte order.
    const quint32 type =
        quint32(byteAt(0)) << 24 | quint32(byteAt(1)) << 16 | quint32(byteAt(2)) << 8 | byteAt(3);
    // The null flag is a bool, so only 0 or 1 is accepted.
    if (type != QMetaType::QDateTime || byteAt(4) > 1)
        return std::nullopt;
    // The spec is the last fixed byte and decides what must follow it.
    const quint8 spec = byteAt(fixedSize - 1);
    qsizetype expected = fixedSize;
    // An offset adds a 4-byte field, so such a stream is exactly 22 bytes.
    if (spec == Qt::OffsetFromUTC) {
        expected += 4;
    } else if (spec == Qt::TimeZone) {
        // The zone's name: a byte count, then that many bytes of UTF-16.
        if (bytes.size() < fixedSize + 4)
            return std::nullopt;
        const quint32 length = quint32(byteAt(fixedSize)) << 24 | quint32(byteAt(fixedSize + 1)) << 16 |
                               quint32(byteAt(fixedSize + 2)) << 8 | byteAt(fixedSize + 3);
        // The name's length is capped before it is used, and an odd count cannot hold UTF-16.
        if (length > 256 || length % 2 != 0)
            return std::nullopt;
        expected += 4 + qsizetype(length);
    } else if (spec > Qt::UTC) {
        return std::nullopt;
    }
    // The length must match exactly, so nothing can follow the date-time.
    if (bytes.size() != expected)
        return std::nullopt;
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_5_6);
    QVariant value;
    stream >> value;
    // Even after the byte checks, the decoded result must read cleanly, end the stream and be a
    // date-time.
    if (stream.status() != QDataStream::Ok || !stream.atEnd() || value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return value;
}

// One text of the file as the value it stands for; absent when it has a form this reader does not
// take.
std::optional<QVariant> decodedText(const QString& text)
{
    // Text without a leading '@' stands for itself; "@@x" is the text "@x", undoing the doubling
    // in textOf().
    if (!text.startsWith(u'@'))
        return QVariant(text);
    if (text.startsWith("@@"_L1))
        return QVariant(text.sliced(1));
    // Every other '@' form must end in ')'; "@ByteArray(ab)" gives the bytes "ab" once its
    // 11-character prefix is cut off.
    if (!text.endsWith(u')'))
        return std::nullopt;
    if (text.startsWith("@ByteArray("_L1))
        return QVariant(QStringView(text).sliced(11).chopped(1).toLatin1());
    if (text.startsWith("@String("_L1))
        return QVariant(text.sliced(8).chopped(1));
    if (text == "@Invalid()"_L1)
        return QVariant();
    if (text.startsWith("@DateTime("_L1))
        return dateTimeValue(QStringView(text).sliced(10).chopped(1));
    // Any other '@' form, such as "@Variant(…)", is refused.
    return std::nullopt;
}

std::optional<QVariant> decodedValue(const Unescaped& value)
{
    if (!value.list)
        return decodedText(value.text);
    QStringList texts;
    QVariantList variants;
    // A list stays a QStringList only while every element is plain text; a single '@' form makes
    // it a QVariantList.
    bool plain = true;
    for (const QString& element : *value.list) {
        const std::optional<QVariant> decoded = decodedText(element);
        // One element that cannot be decoded sets the whole list aside.
        if (!decoded)
            return std::nullopt;
        // "@@" counts as plain text, since it decodes only to a string.
        plain = plain && (!element.startsWith(u'@') || element.startsWith("@@"_L1));
        texts.append(decoded->toString());
        variants.append(*decoded);
    }
    return plain ? QVariant(texts) : QVariant(variants);
}

// The reverse of unescapedKey(): '/' becomes a backslash; letters, digits, '_', '-' and '.' stay;
// other characters up to 0xFF become "%XX" and wider ones "%UXXXX". A space gives "%20".
void escapeKey(QStringView key, QByteArray& out)
{
    for (const QChar qch : key) {
        const char16_t ch = qch.unicode();
        if (ch == u'/') {
            out += '\\';
        } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
                   ch == u'_' || ch == u'-' || ch == u'.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hexDigits[ch / 16];
            out += hexDigits[ch % 16];
        } else {
            out += "%U";
            // Four nibbles, the highest first.
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hexDigits[(ch >> shift) & 0xF];
        }
    }
}

// Appends `text` escaped as a value. Controls, quotes and backslashes become C escapes, and the
// escaped run is wrapped in quotes when the text holds ';', ',' or '=', or when the output begins
// or ends with a space.
void escapeText(const QString& text, QByteArray& out)
{
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    // Texts that hold a data stream are written one byte per character, with 0x7F and above
    // escaped as "\x.."; all other texts are written as UTF-8.
    const bool utf8 = !(text.startsWith("@ByteArray("_L1) || text.startsWith("@Variant("_L1) ||
                        text.startsWith("@DateTime("_L1));
    // Where this text's output begins in `out`, for the quoting at the end.
    const qsizetype start = out.size();
    // One encoder for the whole text, so that a surrogate pair split over two QChars stays one character.
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    for (const QChar qch : text) {
        const char16_t ch = qch.unicode();
        if (ch == u';' || ch == u',' || ch == u'=')
            needsQuotes = true;
        // After a "\0" or "\x.." escape, a following hex digit would be read as part of that
        // escape, so it is written as "\x.." too, and so is each digit after it: "\x1" followed by
        // '2' becomes "\x1\x32".
        if (escapeNextIfDigit && digitValue(ch < 0x80 ? char(ch) : 'x') >= 0) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case u'\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            // Control characters without a short escape are written in lowercase hex: 0x1B gives
            // "\x1b".
            if (ch <= 0x1F || (ch >= 0x7F && !utf8)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (utf8) {
                out += toUtf8(QStringView(&qch, 1));
            } else {
                out += char(ch);
            }
        }
    }
    // Quotes go around the escaped output, not the raw text; an empty text that needs none gets
    // none.
    if (needsQuotes || (start < out.size() && (out[start] == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// The text a value is written as, as QSettings writes it.
QString textOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        // decodedText() turns this back into an invalid value.
        return u"@Invalid()"_s;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // One character per byte, which decodedText() reads back with toLatin1().
        return u"@ByteArray("_s + QLatin1StringView(bytes) + u')';
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        // Numbers and booleans are stored as their text, so "42" or "true" reads back as a string.
        QString text = value.toString();
        // Text holding a NUL is wrapped in "@String(…)"; otherwise a leading '@' is doubled so the
        // text cannot pass for a tagged form: "@home" is written "@@home".
        if (text.contains(QChar::Null))
            return u"@String("_s + text + u')';
        if (text.startsWith(u'@'))
            text.prepend(u'@');
        return text;
    }
    default: {
        // Date-times as a 5.6 stream; other types as QSettings writes them, though this reader sets
        // them aside.
        const bool dateTime = value.typeId() == QMetaType::QDateTime;
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            // Only date-times use the 5.6 version, which dateTimeValue() requires.
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return (dateTime ? u"@DateTime("_s : u"@Variant("_s) + QLatin1StringView(bytes) + u')';
    }
    }
}

void writeValue(const QVariant& value, QByteArray& out)
{
    const int type = value.typeId();
    // Lists of any length but one are written as separate elements; a one-element QVariantList is
    // written as a single value, and an empty list is written as "@Invalid()".
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            out += "@Invalid()";
            return;
        }
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i != 0)
                out += ", ";
            // Each element is escaped on its own, so a ',' inside an element gets quotes and does
            // not split it.
            escapeText(textOf(list[i]), out);
        }
        return;
    }
    escapeText(textOf(value), out);
}

} // namespace

// Reads the whole device, skips a UTF-8 byte order mark, and fills `map` with keys carrying their
// section prefix. Returns true whatever the content; lines it cannot use are left out.
bool read(QIODevice& device, QSettings::SettingsMap& map)
{
    QByteArray data = device.readAll();
    QByteArrayView view(data);
    qsizetype position = view.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QString section;
    Line line;
    while (nextLine(view, position, line)) {
        const QByteArrayView text = view.sliced(line.start, line.length);
        // A "[name]" line sets the prefix for the keys after it; when the ']' is missing, the rest
        // of the line is the name.
        if (text.front() == '[') {
            const qsizetype close = text.indexOf(']');
            const QByteArrayView name = (close == -1 ? text.sliced(1) : text.sliced(1, close - 1)).trimmed();
            // "[General]" in any case means no prefix; "[%General]" stands for a section that is
            // really named general.
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else {
                // Other names are unescaped like keys, so "[a\b]" gives the prefix "a/b/".
                section = name.compare("%general", Qt::CaseInsensitive) == 0
                              ? QString::fromLatin1(name.sliced(1))
                              : unescapedKey(name);
                section += u'/';
            }
            continue;
        }
        // Lines with no '=' outside quotes are ignored.
        if (line.equals == -1)
            continue;
        // `equals` counts from the start of the data, so the line's start is subtracted to get the
        // key's length.
        const QString key = section + unescapedKey(text.first(line.equals - line.start).trimmed());
        // Kept undecoded, for the case where the value is set aside.
        const QByteArrayView raw = text.sliced(line.equals - line.start + 1);
        if (std::optional<QVariant> value = decodedValue(unescapedValue(raw))) {
            map.insert(key, *value);
            continue;
        }
        // Kept as it stands in the file, where the next write puts it back as plain bytes.
        const QString aside = QString(unreadableGroup) + u'/' + key;
        map.insert(aside, raw.trimmed().toByteArray());
        // On duplicate keys a later line wins, and an unreadable line also removes an earlier
        // valid value for the same key.
        map.remove(key);
        qCWarning(lcPreferencesFile).noquote()
            << u"The stored preference \"%1\" has a form this application does not read; it was kept under "
               u"\"%2\" and is not used."_s.arg(key, aside);
    }
    return true;
}

bool write(QIODevice& device, const QSettings::SettingsMap& map)
{
    // Sections in order, the keys without a group in the first one, as QSettings writes them.
    QMap<QString, QSettings::SettingsMap> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Only the first '/' splits: "a/b/c" goes to section "a" as the key "b/c", whose '/'
        // escapeKey() writes as a backslash.
        const qsizetype slash = it.key().indexOf(u'/');
        if (slash == -1)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().first(slash)].insert(it.key().sliced(slash + 1), it.value());
    }
    QByteArray out;
    bool first = true;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        QByteArray name;
        escapeKey(section.key(), name);
        // The empty group, which sorts first, is written as "[General]", and a group really named
        // general as "[%General]", matching read().
        if (name.isEmpty())
            name = "[General]";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            name = "[%General]";
        else
            name = '[' + name + ']';
        // A blank line separates sections.
        if (!first)
            out += '\n';
        first = false;
        out += name + '\n';
        for (auto entry = section->cbegin(); entry != section->cend(); ++entry) {
            escapeKey(entry.key(), out);
            out += '=';
            writeValue(entry.value(), out);
            out += '\n';
        }
    }
    // Success means every byte was written in one call.
    return device.write(out) == out.size();
}

QSettings::Format format()
{
    // A function-local static, so the format is registered once, on the first call, and every call
    // returns the same value.
    static const QSettings::Format registered = QSettings::registerFormat(u"conf"_s, read, write);
    return registered;
}

} // namespace IniPreferencesFormat

} // namespace quayline
