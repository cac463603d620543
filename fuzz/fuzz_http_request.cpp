// The service's handling of one request once the HTTP front has read it: the target split into a
// percent-decoded path and query, the head checked against the request limits, and the answer of the
// endpoints, each input against a fresh in-memory store and a releases folder made for the run.
//
// The input is a request as sent ("GET /target HTTP/1.1", header lines, a blank line, a body), read as
// leniently as the front would hand it over. Checked, with lines of this file rather than the code under
// test: decoding matches a reference and round-trips; a head over any limit is refused and one within
// them is not, also with headers, a header line and a body length pushed just past the limits; every
// answer has a valid status and header lines that cannot be split, a JSON answer is an object both
// Qt's and the service's parser accept and an error carries a message; only GET and HEAD and only a
// right token get a 200; a served file is a regular file directly in the releases folder, named by a
// path that holds no NUL and no separator.

#include "FuzzCheck.h"

#include "api/ServiceHandlers.h"
#include "base/Json.h"
#include "feeds/Catalogue.h"
#include "feeds/SimulatedFeed.h"
#include "http/HttpMessage.h"
#include "http/RequestHeaders.h"
#include "protocol/Protocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

using namespace quayline::server;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

constexpr std::string_view kToken = "uzskqx-kaj-q6-7e08w34w3fy91g12x5o3t5r91m9r0o82";
constexpr std::string_view kReleasesPrefix = "/api/v1/app/releases/";

QString shown(std::string_view text)
{
    return QString::fromUtf8(
        QByteArray(text.data(), static_cast<qsizetype>(text.size())).toPercentEncoding());
}

// --- references, written apart from the code under test ---

int hexDigit(char c)
{
    for (const std::string_view digits : {"0123456789abcdef", "0123456789ABCDEF"}) {
        if (const std::size_t at = digits.find(c); at != std::string_view::npos)
            return static_cast<int>(at);
    }
    return -1;
}

std::string referenceDecode(std::string_view text, bool plusIsSpace)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%' && text.size() - i >= 3 && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) << 4 | hexDigit(text[i + 2]));
            i += 3;
        } else {
            out += (plusIsSpace && text[i] == '+') ? ' ' : text[i];
            i += 1;
        }
    }
    return out;
}

std::string encodeEveryByte(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
    return out;
}

// --- the releases folder, made once for the run ---

struct Releases {
    std::filesystem::path top;    // holds the folder and a file beside it that must never be served
    std::filesystem::path folder; // canonical

    Releases()
    {
        char name[] = "/tmp/fuzz-http-request-XXXXXX";
        FUZZ_CHECK(::mkdtemp(name) != nullptr, QString());
        top = std::filesystem::canonical(name);
        folder = top / "releases";
        std::filesystem::create_directory(folder);
        write(top / "outside.txt", "not published\n");
        write(folder / "linux.json",
              R"({"latestVersion": "1.4.0", "latestBuild": 140, "archive": "Quayline-1.4.0.tar.gz",)"
              R"( "digest": "Quayline-1.4.0.tar.gz.sha256", "archiveSize": 12})");
        write(folder / "Quayline-1.4.0.tar.gz", "archive-body");
        write(folder / "Quayline-1.4.0.tar.gz.sha256", std::string(64, 'a') + "  Quayline-1.4.0.tar.gz\n");
        std::filesystem::create_symlink("../outside.txt", folder / "outside.txt");
        std::filesystem::create_directory(folder / "subfolder.d");
        write(folder / "subfolder.d" / "inner.txt", "one level down\n");
        std::atexit([] { std::filesystem::remove_all(instance().top); });
    }

    static Releases& instance()
    {
        static Releases releases;
        return releases;
    }

    static void write(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
};

// --- reading the input as the front would ---

struct Input {
    std::string target;
    HttpRequest request;
};

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The next line without its end of line; the rest moves past it.
std::string_view nextLine(std::string_view& rest)
{
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

Input readInput(std::string_view rest)
{
    Input input;
    std::string_view line = nextLine(rest);
    const std::size_t space = line.find(' ');
    input.request.method = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    input.target = line.substr(0, line.find(' '));
    while (!rest.empty()) {
        line = nextLine(rest);
        if (line.empty())
            break;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        input.request.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
    input.request.remoteAddress = "203.0.113.7";
    return input;
}

// --- checks ---

void checkDecoding(std::string_view text)
{
    for (const bool plusIsSpace : {false, true}) {
        const std::string decoded = percentDecode(text, plusIsSpace);
        FUZZ_CHECK(decoded == referenceDecode(text, plusIsSpace), shown(text));
        FUZZ_CHECK(decoded.size() <= text.size(), shown(text));
        FUZZ_CHECK(percentDecode(encodeEveryByte(decoded), plusIsSpace) == decoded, shown(text));
    }
}

void checkTarget(const std::string& target, const HttpRequest& request)
{
    const std::string_view sent = target;
    const std::size_t mark = sent.find('?');
    FUZZ_CHECK(request.targetBytes == sent.size(), shown(sent));
    FUZZ_CHECK(request.path == referenceDecode(sent.substr(0, mark), false), shown(sent));

    std::vector<std::pair<std::string, std::string>> query;
    if (mark != std::string_view::npos) {
        std::string_view rest = sent.substr(mark + 1);
        for (std::size_t amp = 0; amp != std::string_view::npos;) {
            amp = rest.find('&');
            const std::string_view item = rest.substr(0, amp);
            rest = rest.substr(amp == std::string_view::npos ? rest.size() : amp + 1);
            if (item.empty())
                continue;
            const std::size_t equals = item.find('=');
            query.emplace_back(referenceDecode(item.substr(0, equals), true),
                               equals == std::string_view::npos
                                   ? std::string()
                                   : referenceDecode(item.substr(equals + 1), true));
        }
    }
    FUZZ_CHECK(request.query == query, shown(sent));

    // Written back fully encoded, the target reads as the same path and query.
    std::string again = encodeEveryByte(request.path);
    for (std::size_t i = 0; i < query.size(); ++i) {
        again +=
            (i == 0 ? "?" : "&") + encodeEveryByte(query[i].first) + "=" + encodeEveryByte(query[i].second);
    }
    HttpRequest reread;
    parseTarget(again, reread);
    FUZZ_CHECK(reread.path == request.path, shown(again));
    FUZZ_CHECK(reread.query.size() == query.size(), shown(again));
    for (std::size_t i = 0; i < query.size(); ++i) {
        FUZZ_CHECK(reread.query[i] == query[i], shown(again));
    }
}

void checkContentLength(const HttpRequest& request)
{
    const std::string value = request.header("Content-Length");
    std::optional<std::uint64_t> expected;
    if (!value.empty()) {
        // Digits only, and the largest count when there is anything else or too many of them.
        std::uint64_t length = 0;
        for (const char c : value) {
            if (c < '0' || c > '9' || length > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
                length = UINT64_MAX;
                break;
            }
            length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
        expected = length;
    }
    FUZZ_CHECK(declaredContentLength(request) == expected, shown(value));
}

// The statuses a head may be refused with: one per limit it is over.
std::set<int> limitsCrossed(const HttpRequest& request)
{
    std::set<int> crossed;
    if (request.targetBytes > RequestLimits::kMaxTargetBytes)
        crossed.insert(414);
    std::size_t total = 0;
    bool longLine = false;
    for (const auto& [name, value] : request.headers) {
        total += name.size() + value.size();
        longLine = longLine || name.size() + value.size() > RequestLimits::kMaxHeaderLineBytes;
    }
    if (request.headers.size() > RequestLimits::kMaxHeaderCount || longLine ||
        total > RequestLimits::kMaxHeaderBytes)
        crossed.insert(431);
    if (request.contentLength.value_or(0) > RequestLimits::kMaxBodyBytes)
        crossed.insert(413);
    // An ambiguous body length: Content-Length twice, beside Transfer-Encoding, or not a plain number.
    const std::size_t lengths = request.headerCount("Content-Length");
    const std::string length = request.header("Content-Length");
    const bool plainNumber =
        !length.empty() && length.size() <= 19 && length.find_first_not_of("0123456789") == std::string::npos;
    if (lengths > 1 || (lengths == 1 && (request.hasHeader("Transfer-Encoding") || !plainNumber)))
        crossed.insert(400);
    return crossed;
}

void checkRefusal(const HttpRequest& request, const QString& detail)
{
    const std::set<int> crossed = limitsCrossed(request);
    const std::optional<int> refused = checkRequestHead(request);
    FUZZ_CHECK(refused.has_value() == !crossed.empty(), detail);
    FUZZ_CHECK(!refused || crossed.contains(*refused), detail + QString::number(refused.value_or(0)));
}

// The head as sent, then pushed just past each limit it is within.
void checkLimits(const HttpRequest& request, const QString& detail)
{
    checkRefusal(request, detail);

    HttpRequest manyHeaders = request;
    while (manyHeaders.headers.size() <= RequestLimits::kMaxHeaderCount)
        manyHeaders.headers.emplace_back("X-Filler", "x");
    checkRefusal(manyHeaders, detail + u" with more headers"_s);

    HttpRequest longLine = request;
    longLine.headers.emplace_back("X-Filler", std::string(RequestLimits::kMaxHeaderLineBytes - 7, 'x'));
    checkRefusal(longLine, detail + u" with a long header line"_s);

    HttpRequest longBody = request;
    longBody.contentLength = RequestLimits::kMaxBodyBytes + 1;
    checkRefusal(longBody, detail + u" with a long body"_s);
}

bool isToken(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool isFieldValue(std::string_view value)
{
    return std::none_of(value.begin(), value.end(),
                        [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// A served file: directly in the releases folder, under the plain name the path gives.
void checkServedFile(const HttpRequest& request, const HttpResponse& response, const QString& detail)
{
    FUZZ_CHECK(response.status == 200 && request.path.starts_with(kReleasesPrefix), detail);
    const std::string name = request.path.substr(kReleasesPrefix.size());
    FUZZ_CHECK(!name.empty() && name != "." && name != ".." &&
                   name.find_first_of(std::string_view("/\0", 2)) == std::string::npos,
               detail);
    std::error_code error;
    const std::filesystem::path opened =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(response.fileDescriptor), error);
    FUZZ_CHECK(!error && opened == Releases::instance().folder / name, detail);
    struct stat status {};
    FUZZ_CHECK(::fstat(response.fileDescriptor, &status) == 0 && S_ISREG(status.st_mode), detail);
    FUZZ_CHECK(static_cast<std::uint64_t>(status.st_size) == response.fileSize, detail);
}

void checkAnswer(const HttpRequest& request, const HttpResponse& response, const QString& detail)
{
    const QString status = detail + u" answered "_s + QString::number(response.status);
    FUZZ_CHECK(response.status >= 200 && response.status <= 599, status);
    // The store is in memory and the published release is sound: nothing may fail on the service's side.
    FUZZ_CHECK(response.status < 500, status);
    FUZZ_CHECK(response.status != 200 || request.method == "GET" || request.method == "HEAD", status);
    FUZZ_CHECK(!response.contentType.empty() && isFieldValue(response.contentType), status);
    for (const auto& [name, value] : response.headers) {
        FUZZ_CHECK(isToken(name) && isFieldValue(value), status + u" header "_s + shown(name));
    }
    if (response.status == 200 &&
        (request.path == "/api/v1/app/bootstrap" || request.path == "/api/v1/app/symbol-search")) {
        const std::string authorization = request.header("Authorization");
        FUZZ_CHECK(authorization.find(kToken) != std::string::npos, status);
    }

    if (response.fileDescriptor >= 0) {
        checkServedFile(request, response, status);
        return;
    }
    if (response.contentType != "application/json")
        return;
    const QByteArray body = QByteArray::fromStdString(response.body);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject(),
               status + u" "_s + shown(response.body));
    FUZZ_CHECK(JsonText::parse(response.body).has_value(), status + u" "_s + shown(response.body));
    const QJsonObject object = document.object();
    if (response.status >= 400) {
        FUZZ_CHECK(!object.value(u"message").toString().isEmpty(), status + u" "_s + shown(response.body));
    }
    if (response.status == 200 && request.path == "/api/v1/app/bootstrap") {
        const std::string installID = object.value(u"installId").toString().toStdString();
        FUZZ_CHECK(RequestHeaders::isValidInstallID(installID), status + u" "_s + shown(response.body));
        const std::string sent = request.header(quayline::protocol::header::kInstallID);
        FUZZ_CHECK(sent.empty() || installID == sent, status + u" "_s + shown(response.body));
    }
}

HttpResponse answer(const HttpRequest& request)
{
    // A fresh store (and fresh rate limits) per input keeps every input reproducible on its own; opening
    // it is most of the time an input takes.
    static const Catalogue catalogue = Catalogue::bundled();
    static const auto feed = std::make_shared<const SimulatedFeed>(7);
    ServiceOptions options;
    options.databasePath = ":memory:";
    options.releasesFolder = Releases::instance().folder;
    options.tokens = {std::string(kToken)};
    const auto clock = [] {
        return WallTime(std::chrono::sys_days(std::chrono::year(2026) / 6 / 3) + 14h);
    };
    try {
        ServiceHandlers handlers(options, feed, catalogue, clock, "https://quotes.example.test");
        return handlers.handle(request);
    } catch (const std::exception& unexpected) {
        fuzz::fail(__FILE__, __LINE__, "nothing escapes the handlers", QString::fromUtf8(unexpected.what()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Input input = readInput(bytes);
    HttpRequest& request = input.request;
    const QString detail = shown(input.target);

    checkDecoding(input.target);
    parseTarget(input.target, request);
    checkTarget(input.target, request);
    checkContentLength(request);
    request.contentLength = declaredContentLength(request);
    checkLimits(request, detail);

    // The front answers a refused head itself; only the rest reach the handlers.
    if (checkRequestHead(request))
        return 0;
    checkAnswer(request, answer(request), detail);
    return 0;
}
