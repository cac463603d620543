#pragma once

#include <QColor>
#include <QString>

namespace quayline {

namespace StyleSheetColor {

// A colour as a style sheet writes it: "rgba(r, g, b, a)" with the alpha as a fraction from 0 to 1.
// The style sheet parser reads an alpha of 0 or 1 as a fraction, so a whole number from 0 to 255
// would turn an alpha of 1 into fully opaque.
inline QString rgba(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

} // namespace StyleSheetColor

} // namespace quayline
