#pragma once

#include "service/HttpSession.h"
#include "update/UpdateResponse.h"

#include <QCoroTask>

// Asks the update endpoint for the newest build. Holds only its own HTTP session.
class UpdateChecker {
public:
    explicit UpdateChecker(HttpTimeouts timeouts);

    HttpSession& session() { return m_session; }

private:
    HttpSession m_session;
};
