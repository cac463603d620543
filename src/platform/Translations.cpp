/*
 * Finds the compiled translations relative to the program, and installs one translator for each
 * catalogue that loads for the current locale.
 */
#include "platform/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace quayline {

namespace Translations {

QString folder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../share/quayline/translations"_s);
}

void install(QCoreApplication& application)
{
    const std::pair<QString, QString> catalogues[] = {
        {u"quayline"_s, folder()},
        {u"qtbase"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)},
    };
    for (const auto& [name, path] : catalogues) {
        // Parented to the application, so an installed translator lives as long as it does.
        auto* translator = new QTranslator(&application);
        // QTranslator tries the user's UI languages in turn, building names such as
        // "quayline_de.qm" from name, prefix and folder. A translator that loads nothing is
        // deleted.
        if (translator->load(QLocale(), name, u"_"_s, path))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

} // namespace Translations

} // namespace quayline
