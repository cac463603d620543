#pragma once

#include <QList>
#include <QString>

namespace quayline {

// The application icon by name, for panels that load icons from an icon theme only: its name, and a
// folder that holds it in the icon theme layout.
namespace AppIconTheme {

// The icon's name, as installed under share/icons/hicolor and named by the desktop entry.
inline constexpr char iconName[] = "app.quayline.Quayline";
// The sizes a theme folder holds, in pixels.
QList<int> sizes();

// The folder to offer as the icon theme path: the install tree's share/icons beside the program's
// bin/ when it holds the icon (an installed or bundled program), else `writableFolder` after
// writeFolder(); empty when neither has the icon.
QString folder(const QString& applicationDir, const QString& writableFolder);
// Where a program outside an install tree writes its icons: below $XDG_RUNTIME_DIR, else the cache.
QString defaultWritableFolder();
// Writes the drawn icon at every size into `folder`'s hicolor layout, each file only when it is
// missing. False when a file could not be written.
bool writeFolder(const QString& folder);

} // namespace AppIconTheme

} // namespace quayline
