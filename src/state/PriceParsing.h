#pragma once

#include <QLocale>
#include <QString>
#include <optional>

namespace quayline {

namespace PriceParsing {
// The whole text as a C-locale floating-point number: optional sign, digits, optional fraction and
// exponent, or a hexadecimal form ("0x1.8p3"), or the words for infinity and not-a-number. Absent
// when anything is left over or nothing parses. Independent of the process locale.
std::optional<double> parseCDouble(const QString& text);

// What an alert price typed by the user stands for.
struct AlertPrice {
    enum class Problem { None, NotANumber, Ambiguous };
    // Set when `problem` is None.
    std::optional<double> value;
    Problem problem = Problem::NotANumber;
};

// An alert price as typed: "$" signs anywhere and white space around are ignored.
//
// Where the locale writes numbers with a decimal point, commas are thousands separators and are
// dropped ("$1,250.50" is 1250.5, "12,5" is 125), and the rest is read as parseCDouble() reads it.
//
// Where the locale writes a decimal comma (German, French, …), its own form is read: "2.400,50" and
// "2400,50" are 2400.5, "12,5" is 12.5; with both marks present the last one is the decimal mark and
// the other must group thousands ("2,400.50" is also 2400.5); several of one mark group thousands
// ("1.250.000"). A text that reads as two different prices is refused as ambiguous: one mark before
// exactly three digits ("2.400" is 2400 in the locale's form and 2.4 with a decimal point; "1,250" is
// 1.25 or 1250). Any other single mark is the decimal mark ("2.40", "0,5"). The locale's own group
// separator, when it is a kind of space (French), may appear between groups.
AlertPrice parseAlertPrice(const QString& text, const QLocale& locale);
} // namespace PriceParsing

} // namespace quayline
