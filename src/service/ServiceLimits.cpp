/*
 * Checks and trims identifiers sent to the service: install IDs limited in length and to ASCII
 * letters, digits, dot, underscore and dash; instrument IDs free of control characters.
 */
#include "service/ServiceLimits.h"

#include "service/IdentifierOrder.h"

#include <algorithm>

namespace ServiceLimits {

bool isValidInstallID(const QString& id)
{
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
    return std::none_of(id.begin(), id.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

QSet<QString> boundedSelection(const QSet<QString>& selection)
{
    QSet<QString> bounded;
    qsizetype headerBytes = 0;
    // Sorting makes the kept subset the same on every run.
    for (const QString& id : IdentifierOrder::sorted(selection)) {
        if (!isSendableInstrumentID(id))
            continue;
        // Each ID after the first costs one separator byte: "AAPL" then "MSFT" take 4 + 5 = 9
        // bytes.
        const qsizetype bytes = id.toUtf8().size() + (bounded.isEmpty() ? 0 : 1);
        // Stops at the first ID that does not fit, rather than skipping it, so the result is a
        // prefix of the sorted sendable IDs.
        if (bounded.size() == maxSelectedInstruments || headerBytes + bytes > maxSelectionHeaderBytes)
            break;
        bounded.insert(id);
        headerBytes += bytes;
    }
    return bounded;
}

} // namespace ServiceLimits
