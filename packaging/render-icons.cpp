// Renders the application icon for the desktop's icon theme: one PNG per size in the hicolor layout
// and one SVG, all from the same drawing the application uses, so that they never drift apart.
//
//   quayline-render-icons <output folder> <icon name> <size>...
// writes <output folder>/<size>x<size>/apps/<icon name>.png for each size and
// <output folder>/scalable/apps/<icon name>.svg.

#include "app/AppIconFactory.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// The scalable icon's drawing size; any size works, 128 is what icon themes usually use.
constexpr int scalableSize = 128;

bool writeScalable(const QString& path)
{
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(QSize(scalableSize, scalableSize));
    generator.setViewBox(QRect(0, 0, scalableSize, scalableSize));
    generator.setTitle(u"Quayline"_s);
    QPainter painter;
    if (!painter.begin(&generator))
        return false;
    AppIconFactory::paintIcon(painter, scalableSize);
    return painter.end();
}
} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: quayline-render-icons OUTPUT-FOLDER ICON-NAME SIZE...\n");
        return 2;
    }
    const QDir output(arguments.at(1));
    const QString name = arguments.at(2);

    for (const QString& sizeText : arguments.mid(3)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            std::fprintf(stderr, "quayline-render-icons: bad size %s\n", qPrintable(sizeText));
            return 2;
        }
        const QString folder = u"%1x%1/apps"_s.arg(size);
        const QString path = output.filePath(folder + u'/' + name + u".png"_s);
        if (!output.mkpath(folder) || !AppIconFactory::drawIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "quayline-render-icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString svg = output.filePath(u"scalable/apps/"_s + name + u".svg"_s);
    if (!output.mkpath(u"scalable/apps"_s) || !writeScalable(svg)) {
        std::fprintf(stderr, "quayline-render-icons: cannot write %s\n", qPrintable(svg));
        return 1;
    }
    return 0;
}
