#pragma once

#include <QSet>
#include <QString>

namespace quayline {

// What the market-data service accepts from this client, and how much of an answer this client takes.
// Values outside these rules are never stored or sent: the service would refuse every later request.
namespace ServiceLimits {

// Install ids are 1 to 64 of A-Z, a-z, 0-9, ".", "_" and "-".
inline constexpr qsizetype maxInstallIDLength = 64;
// The selection header holds at most 256 ids and 4096 bytes.
inline constexpr qsizetype maxSelectedInstruments = 256;
inline constexpr qsizetype maxSelectionHeaderBytes = 4096;

// Largest body of a bootstrap or symbol-search answer, and of the error body of either.
inline constexpr qint64 maxAnswerBytes = 2 * 1024 * 1024;
inline constexpr qint64 maxErrorBodyBytes = 8 * 1024;
// Catalogue entries and quotes taken from one answer, besides those of the selected instruments
// wherever they are listed; the rest is ignored.
inline constexpr qsizetype maxEntriesPerAnswer = 1000;

bool isValidInstallID(const QString& id);
// Whether `id` can travel in the selection header: no control character.
bool isSendableInstrumentID(const QString& id);
// The part of `selection` the service accepts: sendable ids only, the smallest in identifier order
// first, as many as fit the header's count and size.
QSet<QString> boundedSelection(const QSet<QString>& selection);

} // namespace ServiceLimits

} // namespace quayline
