#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace quayline {

// The one order of identifiers used for the stored selection, the selection header and the headline
// fallback: ascending by Unicode code point after canonical composition ("B" before "a").
namespace IdentifierOrder {
bool lessThan(const QString& left, const QString& right);
QStringList sorted(const QSet<QString>& identifiers);
// The smallest identifier, or an empty text for an empty set.
QString smallest(const QSet<QString>& identifiers);
} // namespace IdentifierOrder

} // namespace quayline
