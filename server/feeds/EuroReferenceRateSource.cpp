#include "feeds/EuroReferenceRateSource.h"

#include <algorithm>
#include <charconv>

namespace quayline::server {

namespace {

bool isCurrencyCode(std::string_view code)
{
    return code.size() == 3 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// One day of the document: its date and its rates per euro.
struct Day {
    std::chrono::sys_days date;
    std::map<std::string, double, std::less<>> perEuro;
};

// The value of attribute `name` in one start tag (`<Cube time='2024-06-10'>`), either quote style.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name)
{
    std::size_t from = 0;
    while (true) {
        const std::size_t at = tag.find(name, from);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        from = at + name.size();
        const bool startsWord = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' ||
                                           tag[at - 1] == '\r');
        std::size_t pos = at + name.size();
        while (pos < tag.size() && tag[pos] == ' ') {
            ++pos;
        }
        if (!startsWord || pos >= tag.size() || tag[pos] != '=') {
            continue;
        }
        ++pos;
        while (pos < tag.size() && tag[pos] == ' ') {
            ++pos;
        }
        if (pos >= tag.size() || (tag[pos] != '\'' && tag[pos] != '"')) {
            return std::nullopt;
        }
        const char quote = tag[pos];
        const std::size_t end = tag.find(quote, pos + 1);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        return tag.substr(pos + 1, end - pos - 1);
    }
}

std::optional<std::chrono::sys_days> isoDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    const auto number = [&](std::size_t at, std::size_t length, auto& out) {
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + length, out);
        return ec == std::errc() && end == text.data() + at + length;
    };
    if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days{date};
}

// The rates of the two newest days, newest first, scanned from the answer (the scan stops at the third
// day); what is wrong with the answer, or empty.
std::string scanNewestDays(std::string_view body, std::vector<Day>& days)
{
    if (body.find("<Cube") == std::string_view::npos) {
        return "Cube elements missing: the answer is not the reference-rate XML";
    }
    std::size_t pos = 0;
    while ((pos = body.find("<Cube", pos)) != std::string_view::npos) {
        // The answer is scanned, never built into a tree, so its nesting costs nothing; a Cube start tag
        // is short, and one that is not keeps its scan from running over the rest of the answer.
        constexpr std::size_t kMaxTagBytes = 512;
        const std::size_t end = body.find('>', pos);
        if (end == std::string_view::npos) {
            return "unterminated Cube element";
        }
        if (end - pos > kMaxTagBytes) {
            return "a Cube element is longer than " + std::to_string(kMaxTagBytes) + " bytes";
        }
        const std::string_view tag = body.substr(pos, end - pos);
        pos = end + 1;
        if (const auto time = attribute(tag, "time")) {
            if (days.size() == 2) {
                break;
            }
            const auto date = isoDate(*time);
            if (!date) {
                return "Cube time is not a YYYY-MM-DD date";
            }
            days.push_back(Day{*date, {}});
            continue;
        }
        const auto currency = attribute(tag, "currency");
        const auto rate = attribute(tag, "rate");
        if (!currency && !rate) {
            continue; // the enclosing Cube
        }
        if (days.empty()) {
            return "Cube time missing before the first rate";
        }
        if (!currency || !isCurrencyCode(*currency)) {
            return "Cube currency missing or not a currency code";
        }
        const auto value = rate ? positiveDecimal(*rate) : std::nullopt;
        if (!value) {
            return "Cube rate missing or not a positive number for " + std::string(*currency);
        }
        days.back().perEuro[std::string(*currency)] = *value;
    }
    if (days.empty() || days.front().perEuro.empty()) {
        return "Cube time missing: no dated rates in the answer";
    }
    if (days.size() == 2 && days[1].date >= days[0].date) {
        return "Cube time: days are not newest first";
    }
    return {};
}

// The price of quote in base on one day, from both rates per euro (cross rates without the euro).
std::optional<double> pairRate(const Day& day, std::string_view base, std::string_view quote)
{
    const auto perEuro = [&](std::string_view code) -> std::optional<double> {
        if (code == "EUR") {
            return 1.0;
        }
        const auto it = day.perEuro.find(code);
        return it == day.perEuro.end() ? std::nullopt : std::optional<double>(it->second);
    };
    const auto basePerEuro = perEuro(base);
    const auto quotePerEuro = perEuro(quote);
    if (!basePerEuro || !quotePerEuro) {
        return std::nullopt;
    }
    return *quotePerEuro / *basePerEuro;
}

} // namespace

std::string EuroReferenceRateSource::note() const
{
    return "Euro foreign exchange reference rate, published once a working day; pairs without the euro are "
           "cross rates of two euro rates.";
}

bool EuroReferenceRateSource::isValidSymbol(std::string_view symbol) const
{
    return symbol.size() == 7 && symbol[3] == '/' && isCurrencyCode(symbol.substr(0, 3)) &&
           isCurrencyCode(symbol.substr(4)) && symbol.substr(0, 3) != symbol.substr(4);
}

std::string EuroReferenceRateSource::requestURL(const std::vector<std::string>&) const
{
    return settings().baseURL + "/stats/eurofxref/eurofxref-hist-90d.xml";
}

WallTime EuroReferenceRateSource::concertationTime(std::chrono::sys_days day)
{
    using namespace std::chrono;
    // Summer time runs from 01:00 UTC on the last Sunday of March to 01:00 UTC on the last Sunday of
    // October; 14:15 local is 12:15 UTC then, 13:15 UTC otherwise.
    const year y = year_month_day{day}.year();
    const sys_days summerStart{y / March / Sunday[last]};
    const sys_days summerEnd{y / October / Sunday[last]};
    const bool summer = day >= summerStart && day < summerEnd;
    return WallTime{day + (summer ? 12h : 13h) + 15min};
}

SourceReading EuroReferenceRateSource::read(std::string_view body,
                                            const std::vector<std::string>& symbols) const
{
    SourceReading reading;
    std::vector<Day> days;
    reading.formatProblem = scanNewestDays(body, days);
    if (!reading.formatProblem.empty()) {
        return reading;
    }
    for (const std::string& symbol : symbols) {
        if (!isValidSymbol(symbol)) {
            continue;
        }
        const std::string_view base = std::string_view(symbol).substr(0, 3);
        const std::string_view quote = std::string_view(symbol).substr(4);
        const auto price = pairRate(days[0], base, quote);
        if (!price) {
            continue; // the currency is not (or no longer) published: unavailable
        }
        SourceQuote result{*price, std::nullopt, concertationTime(days[0].date)};
        if (days.size() == 2) {
            result.previousClose = pairRate(days[1], base, quote);
        }
        reading.quotes[symbol] = result;
    }
    return reading;
}

} // namespace quayline::server
