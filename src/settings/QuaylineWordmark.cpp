/*
 * Finds the brand wordmark image in a few folders relative to the program and in the application
 * data locations, loads the first readable one once per process, and shows it scaled into the
 * fixed frame. When no candidate loads, the constructor falls back to the product name as bold
 * 30-pixel text in a light grey.
 */
#include "settings/QuaylineWordmark.h"

#include "settings/SettingsStyle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
const QString imageName = u"Brand/quayline_wordmark_reverse_2400.png"_s;
} // namespace

QStringList QuaylineWordmark::imageCandidates()
{
    const QDir program(QCoreApplication::applicationDirPath());
    QStringList candidates{
        program.filePath(imageName),
        // A bundle keeps its resources beside the program's folder.
        program.filePath(u"../Resources/"_s + imageName),
        program.filePath(u"../resources/"_s + imageName),
        // An installed program keeps them under share/.
        program.filePath(u"../share/quayline/"_s + imageName),
    };
    // locate returns an empty string when no application data folder holds the file, so only a
    // real hit is appended, after the program-relative paths.
    const QString located = QStandardPaths::locate(QStandardPaths::AppDataLocation, imageName);
    if (!located.isEmpty())
        candidates.append(located);
    return candidates;
}

const QImage& QuaylineWordmark::image()
{
    // A function-local static is initialised once, so the folder search runs on the first call
    // only; a failed search is cached too, and an image installed later is not seen until the
    // process restarts.
    static const QImage loaded = [] {
        for (const QString& candidate : imageCandidates()) {
            if (!QFileInfo::exists(candidate))
                continue;
            QImage found(candidate);
            // A file that exists but does not decode is skipped, and the search moves on to the
            // next candidate.
            if (!found.isNull())
                return found;
        }
        return QImage();
    }();
    return loaded;
}

QuaylineWordmark::QuaylineWordmark(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(u"wordmark"_s);
    setFixedSize(frameWidth, frameHeight);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAccessibleName(u"Quayline"_s);
    if (showsImage()) {
        // The image is scaled to the frame times the device pixel ratio and then tagged with that
        // ratio, so on a 2× screen a bitmap of up to 472 × 104 fills the 236 × 52 frame sharply;
        // KeepAspectRatio means one side may come out smaller.
        const qreal ratio = devicePixelRatioF();
        QImage scaled = image().scaled(QSize(frameWidth, frameHeight) * ratio, Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        setPixmap(QPixmap::fromImage(scaled));
        return;
    }
    setText(u"Quayline"_s);
    QFont wordmark = font();
    wordmark.setPixelSize(30);
    wordmark.setBold(true);
    setFont(wordmark);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.88f, 0.90f, 0.88f));
    setPalette(palette);
}

} // namespace quayline
