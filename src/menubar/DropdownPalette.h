#pragma once

#include <QColor>

namespace quayline {

// Colours of the dropdown panel, which is dark whatever the system theme.
namespace DropdownPalette {

inline QColor background()
{
    return QColor::fromRgbF(0.035f, 0.038f, 0.040f, 0.98f);
}
inline QColor border()
{
    return QColor::fromRgbF(1, 1, 1, 0.14f);
}
inline QColor divider()
{
    return QColor::fromRgbF(1, 1, 1, 0.10f);
}
inline QColor headerBand()
{
    return QColor::fromRgbF(1, 1, 1, 0.04f);
}
inline QColor primaryText()
{
    return QColor::fromRgbF(0.82f, 0.84f, 0.82f);
}
inline QColor secondaryText()
{
    return QColor::fromRgbF(0.56f, 0.58f, 0.56f);
}
inline QColor quoteText()
{
    return QColor::fromRgbF(0.92f, 0.90f, 0.84f);
}
inline QColor nameText()
{
    return QColor::fromRgbF(0.68f, 0.70f, 0.68f);
}
inline QColor rising()
{
    return QColor::fromRgbF(0.45f, 0.88f, 0.64f);
}
inline QColor falling()
{
    return QColor::fromRgbF(0.96f, 0.35f, 0.33f);
}
inline QColor neutral()
{
    return QColor::fromRgbF(0.70f, 0.69f, 0.66f);
}
// Under the row or action that the keyboard highlight is on.
inline QColor highlight()
{
    return QColor::fromRgbF(1, 1, 1, 0.10f);
}
inline QColor shadow()
{
    return QColor::fromRgbF(0, 0, 0, 0.34f);
}

} // namespace DropdownPalette

} // namespace quayline
