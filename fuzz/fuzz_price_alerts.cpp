// The stored alert list. Only DecodingError escapes; an accepted list encodes, and the encoding reads
// back as the same alerts and encodes to the same bytes.

#include "FuzzCheck.h"

#include "net/AppError.h"
#include "state/PriceAlert.h"

using namespace quayline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray stored = fuzz::bytes(data, size);
    const auto alerts = fuzz::decoded<DecodingError>([&] { return PriceAlertCodec::decode(stored); });
    if (!alerts)
        return 0;
    const std::optional<QByteArray> encoded = PriceAlertCodec::encode(*alerts);
    FUZZ_CHECK(encoded.has_value(), QString());
    const auto reread = fuzz::decoded<DecodingError>([&] { return PriceAlertCodec::decode(*encoded); });
    FUZZ_CHECK(reread && *reread == *alerts, QString::fromUtf8(*encoded));
    FUZZ_CHECK(PriceAlertCodec::encode(*reread) == encoded, QString::fromUtf8(*encoded));
    return 0;
}
