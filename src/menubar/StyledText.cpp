/*
 * Builds StyledText by appending runs; each run adds a format range that starts at the text's
 * length before the run, so the ranges stay aligned with the text.
 */
#include "menubar/StyledText.h"

namespace quayline {

void StyledText::append(const QString& run, const QColor& color)
{
    // An empty run adds no range.
    if (run.isEmpty())
        return;
    QTextLayout::FormatRange range;
    range.start = static_cast<int>(text.size());
    range.length = static_cast<int>(run.size());
    range.format.setForeground(color);
    formats.append(range);
    text += run;
}

void StyledText::append(const StyledText& other)
{
    // The other text's ranges are shifted by the length already held.
    const int shift = static_cast<int>(text.size());
    for (QTextLayout::FormatRange range : other.formats) {
        range.start += shift;
        formats.append(range);
    }
    text += other.text;
}

} // namespace quayline
