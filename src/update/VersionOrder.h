#pragma once

#include <QString>

namespace quayline {

// How builds and marketing versions are ordered when deciding whether an offered build is newer.
namespace VersionOrder {
// Compares two version texts ignoring letter case, with every run of ASCII digits compared by its
// numeric value ("1.10" after "1.9"); no locale rules. Negative, zero or positive like strcmp.
int compare(const QString& left, const QString& right);

// The build number of a build text: an optional "+" or "-" followed by decimal digits that fit in
// 64 bits; anything else gives 0.
qint64 parseBuild(const QString& text);

// Whether the offered build is newer than the running one: the build number decides, and only equal
// builds fall back to comparing the versions.
bool isNewer(qint64 offeredBuild, const QString& offeredVersion, qint64 currentBuild,
             const QString& currentVersion);
} // namespace VersionOrder

} // namespace quayline
