// The signed list of a bundle's contents. Only DecodingError escapes; an accepted manifest is sorted by
// path, writes back to a text that reads as the same entries in the same order, and matches itself
// unless it lists a path twice.

#include "FuzzCheck.h"

#include "net/AppError.h"
#include "update/BundleManifest.h"

#include <QSet>
#include <algorithm>

using namespace quayline;

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray json = fuzz::bytes(data, size);
    const auto manifest = fuzz::decoded<DecodingError>([&] { return BundleManifest::fromJson(json); });
    if (!manifest)
        return 0;
    const QList<BundleManifest::Entry>& entries = manifest->entries();
    FUZZ_CHECK(std::is_sorted(entries.begin(), entries.end(),
                              [](const auto& a, const auto& b) { return a.path < b.path; }),
               QString());

    const QByteArray stored = manifest->toJson();
    const auto reread = fuzz::decoded<DecodingError>([&] { return BundleManifest::fromJson(stored); });
    FUZZ_CHECK(reread.has_value(), QString::fromUtf8(stored));
    FUZZ_CHECK(reread->entries() == entries, QString::fromUtf8(stored));
    FUZZ_CHECK(reread->toJson() == stored, QString::fromUtf8(stored));

    QSet<QString> paths;
    for (const BundleManifest::Entry& entry : entries)
        paths.insert(entry.path);
    const bool repeated = paths.size() != entries.size();
    FUZZ_CHECK(manifest->differences(*manifest).isEmpty() != repeated, QString::fromUtf8(stored));
    return 0;
}
