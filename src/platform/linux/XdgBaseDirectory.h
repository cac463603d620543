#pragma once

#include <QDir>
#include <QProcessEnvironment>
#include <QString>

namespace quayline {

// One of the user's XDG base folders: the variable's value when it is an absolute path (a relative
// one is invalid and ignored, as the base directory rules say), else `defaultUnderHome` in $HOME.
inline QString xdgBaseDirectory(const QProcessEnvironment& environment, const QString& variable,
                                const QString& defaultUnderHome)
{
    const QString value = environment.value(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return environment.value(QStringLiteral("HOME")) + u'/' + defaultUnderHome;
}

} // namespace quayline
