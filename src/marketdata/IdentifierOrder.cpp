#include "marketdata/IdentifierOrder.h"

#include <algorithm>

namespace quayline {

namespace IdentifierOrder {

namespace {
bool isAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}
} // namespace

bool lessThan(const QString& left, const QString& right)
{
    // ASCII texts are their own canonical composition, and their UTF-16 order is code point order:
    // the order below without building either form (ids are ASCII in practice).
    if (isAscii(left) && isAscii(right))
        return left < right;
    // UTF-32 order is code point order; UTF-16 order is not (surrogates sort below U+E000).
    const QList<uint> a = left.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> b = right.normalized(QString::NormalizationForm_C).toUcs4();
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()))
        return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end()))
        return false;
    // Canonically equal texts: fall back to their raw form so the order is total.
    return left < right;
}

QStringList sorted(const QSet<QString>& identifiers)
{
    QStringList list(identifiers.begin(), identifiers.end());
    // The usual case, all ASCII, checked once rather than at every comparison.
    if (std::all_of(list.cbegin(), list.cend(), isAscii))
        std::sort(list.begin(), list.end());
    else
        std::sort(list.begin(), list.end(), lessThan);
    return list;
}

QString smallest(const QSet<QString>& identifiers)
{
    if (identifiers.isEmpty())
        return {};
    if (std::all_of(identifiers.cbegin(), identifiers.cend(), isAscii))
        return *std::min_element(identifiers.begin(), identifiers.end());
    return *std::min_element(identifiers.begin(), identifiers.end(), lessThan);
}

} // namespace IdentifierOrder

} // namespace quayline
