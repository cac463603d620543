#include "update/UpdateInstaller.h"

UpdateInstaller::UpdateInstaller(QString expectedTeamIdentifier, HttpTimeouts timeouts)
    : m_expectedTeamIdentifier(std::move(expectedTeamIdentifier))
    , m_session(timeouts)
{
}
