#pragma once

#include <QString>

class QCoreApplication;

namespace quayline {

// The application's texts in the user's language.
namespace Translations {
// Folder of the compiled translations: share/quayline/translations beside the program's bin/
// folder, in an installed tree, a bundle and the build tree alike.
QString folder();
// Installs the translation for the user's languages (QLocale's uiLanguages), and Qt's own for the
// texts of standard widgets, when there is one; English otherwise.
void install(QCoreApplication& application);
} // namespace Translations

} // namespace quayline
