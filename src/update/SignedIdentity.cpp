/*
 * Formats an identity as the trusted comment that checkIdentity parses, and names the CPU
 * architecture of this build.
 */
#include "update/SignedIdentity.h"

#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace quayline {

QString SignedIdentity::comment() const
{
    // A missing build is written as Build=0.
    return u"Identifier=%1 TeamIdentifier=%2 Build=%3 Platform=%4 Architecture=%5"_s.arg(
        identifier, team, QString::number(build.value_or(0)), platform, architecture);
}

QString SignedIdentity::currentArchitecture()
{
    return QSysInfo::buildCpuArchitecture();
}

} // namespace quayline
