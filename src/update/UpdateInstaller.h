#pragma once

#include "service/HttpSession.h"

#include <QString>

// Downloads, verifies and prepares the installation of a new bundle.
class UpdateInstaller {
public:
    UpdateInstaller(QString expectedTeamIdentifier, HttpTimeouts timeouts);

    const QString& expectedTeamIdentifier() const { return m_expectedTeamIdentifier; }
    HttpSession& session() { return m_session; }

private:
    QString m_expectedTeamIdentifier;
    HttpSession m_session;
};
