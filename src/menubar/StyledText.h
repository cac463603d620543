#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QTextLayout>

namespace quayline {

// Text with a foreground colour per run, ready to be laid out with one font.
struct StyledText {
    QString text;
    QList<QTextLayout::FormatRange> formats;

    void append(const QString& run, const QColor& color);
    void append(const StyledText& other);
};

} // namespace quayline
