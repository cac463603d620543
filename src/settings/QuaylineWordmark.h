#pragma once

#include <QImage>
#include <QLabel>

namespace quayline {

// The product wordmark of the settings header, in a 236 × 52 frame: the brand image scaled to fit,
// or the name in bold text when the image is not installed.
class QuaylineWordmark : public QLabel {
    Q_OBJECT
public:
    static constexpr int frameWidth = 236;
    static constexpr int frameHeight = 52;

    explicit QuaylineWordmark(QWidget* parent = nullptr);

    // Where the image is looked for, next to the application's resources, first match wins.
    static QStringList imageCandidates();
    // The image, read once per process; null when none of the candidates holds one.
    static const QImage& image();
    bool showsImage() const { return !image().isNull(); }
};

} // namespace quayline
