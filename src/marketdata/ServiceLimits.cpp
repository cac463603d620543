/*
 * Checks install ids and instrument ids against the service's rules and cuts a selection down to
 * what the selection header can carry. boundedSelection returns its input unchanged when the whole
 * of it fits. Otherwise it walks the ids in identifier order and keeps the smallest ones that fit,
 * so the same input always gives the same result.
 */
#include "marketdata/ServiceLimits.h"

#include "marketdata/IdentifierOrder.h"

#include <algorithm>

namespace quayline {

namespace ServiceLimits {

bool isValidInstallID(const QString& id)
{
    // Length is counted in UTF-16 units; only ASCII characters pass the check below, so this also
    // equals the byte count.
    if (id.isEmpty() || id.size() > maxInstallIDLength)
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
               u == u'.' || u == u'_' || u == u'-';
    });
}

bool isSendableInstrumentID(const QString& id)
{
    // Rejects C0 control characters and DEL only; an empty id and non-ASCII ids pass.
    return std::none_of(id.begin(), id.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

namespace {
// The bytes `id` takes in the header.
qsizetype headerBytesOf(const QString& id)
{
    const bool ascii = std::all_of(id.cbegin(), id.cend(), [](QChar c) { return c.unicode() < 0x80; });
    // For ASCII text the UTF-16 length equals the UTF-8 byte count, so only other text is
    // converted to measure it.
    return ascii ? id.size() : id.toUtf8().size();
}
} // namespace

QSet<QString> boundedSelection(const QSet<QString>& selection)
{
    // A selection that fits whole is its own bound, in whatever order it is read.
    if (selection.size() <= maxSelectedInstruments) {
        qsizetype headerBytes = 0;
        bool sendable = true;
        for (const QString& id : selection) {
            if (!isSendableInstrumentID(id)) {
                sendable = false;
                break;
            }
            headerBytes += headerBytesOf(id);
        }
        // One separator between two ids.
        if (sendable && headerBytes + std::max<qsizetype>(0, selection.size() - 1) <= maxSelectionHeaderBytes)
            return selection;
    }

    QSet<QString> bounded;
    qsizetype headerBytes = 0;
    for (const QString& id : IdentifierOrder::sorted(selection)) {
        if (!isSendableInstrumentID(id))
            continue;
        // Every id after the first pays one byte for its separating comma.
        const qsizetype bytes = headerBytesOf(id) + (bounded.isEmpty() ? 0 : 1);
        // Stops at the first id that does not fit instead of trying shorter ones later. The result
        // is therefore a prefix of the sorted sendable ids.
        if (bounded.size() == maxSelectedInstruments || headerBytes + bytes > maxSelectionHeaderBytes)
            break;
        bounded.insert(id);
        headerBytes += bytes;
    }
    return bounded;
}

} // namespace ServiceLimits

} // namespace quayline
