#pragma once

#include <QString>

namespace quayline {

namespace MenuText {

// `text` as the caption of a menu entry, action or button, which take "&" for the mark of a keyboard
// shortcut: every "&" doubled, so that a name such as "S&P 500" shows as written.
inline QString literal(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace MenuText

} // namespace quayline
