#pragma once

// Shared by the fuzz targets: a failed check prints what broke and aborts, so that libFuzzer keeps
// the input as a crash file, and Qt's log output is silenced so that it does not drown the fuzzer's.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* condition, const QString& detail)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", detail.toUtf8().constData());
    std::abort();
}

inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Set before the fuzzer starts: the code under test logs what it refuses, once per input.
[[maybe_unused]] static const bool qtMessagesSilenced = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return true;
}();

// Runs a decoder: its result, or nothing when it threw the documented error. Any other exception is a
// finding.
template <typename DocumentedError, typename Decode>
auto decoded(Decode decode) -> std::optional<decltype(decode())>
{
    try {
        return decode();
    } catch (const DocumentedError&) {
        return std::nullopt;
    } catch (const std::exception& unexpected) {
        fail(__FILE__, __LINE__, "only the documented error escapes", QString::fromUtf8(unexpected.what()));
    } catch (...) {
        fail(__FILE__, __LINE__, "only the documented error escapes", QString());
    }
}

} // namespace fuzz

#define FUZZ_CHECK(condition, detail)                                                                        \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::fuzz::fail(__FILE__, __LINE__, #condition, (detail));                                          \
    } while (false)
