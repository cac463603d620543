/*
 * Orders version texts and reads build numbers for the update check. compare walks both
 * case-folded texts one character at a time and hands each pair of digit runs to compareDigitRuns.
 * That helper compares the runs by length and then digit by digit, so no run is ever converted to
 * a number and none can overflow. isNewer lets the build number decide and uses compare only for
 * equal builds.
 */
#include "update/VersionOrder.h"

namespace quayline {

namespace {
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Compares the digit runs starting at i and j by value, of any length, and moves past them.
int compareDigitRuns(const QString& left, qsizetype& i, const QString& right, qsizetype& j)
{
    // Leading zeros are skipped but the last digit of a run is kept: "007" compares as "7", and
    // "0" stays a one-digit run.
    while (i < left.size() && left[i] == u'0' && i + 1 < left.size() && isDigit(left[i + 1]))
        ++i;
    while (j < right.size() && right[j] == u'0' && j + 1 < right.size() && isDigit(right[j + 1]))
        ++j;
    const qsizetype leftStart = i;
    const qsizetype rightStart = j;
    while (i < left.size() && isDigit(left[i]))
        ++i;
    while (j < right.size() && isDigit(right[j]))
        ++j;
    const qsizetype leftLength = i - leftStart;
    const qsizetype rightLength = j - rightStart;
    // Without leading zeros, a longer run is the larger number, so 10 beats 9. Runs of equal
    // length compare digit by digit, which matches numeric order.
    if (leftLength != rightLength)
        return leftLength < rightLength ? -1 : 1;
    const int order =
        QStringView(left).mid(leftStart, leftLength).compare(QStringView(right).mid(rightStart, rightLength));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}
} // namespace

int VersionOrder::compare(const QString& left, const QString& right)
{
    const QString a = left.toCaseFolded();
    const QString b = right.toCaseFolded();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            if (const int order = compareDigitRuns(a, i, b, j); order != 0)
                return order;
            continue;
        }
        // Other characters compare by UTF-16 code unit after case folding, so "B" equals "b" and
        // "-" sorts before "a".
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // When one text runs out first, the longer one is later: "1.2" comes before both "1.2.1" and
    // "1.2a".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

qint64 VersionOrder::parseBuild(const QString& text)
{
    qsizetype start = 0;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-'))
        start = 1;
    // An empty text or a lone sign gives 0.
    if (start == text.size())
        return 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return 0;
    }
    bool ok = false;
    // The digits were checked above; ok is false on overflow, so a run too long for 64 bits gives
    // 0 and not a wrapped value.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

bool VersionOrder::isNewer(qint64 offeredBuild, const QString& offeredVersion, qint64 currentBuild,
                           const QString& currentVersion)
{
    // Build 12 with version 1.0 beats build 11 with version 2.0; the versions are compared only
    // when the builds are equal.
    if (offeredBuild != currentBuild)
        return offeredBuild > currentBuild;
    return compare(offeredVersion, currentVersion) > 0;
}

} // namespace quayline
