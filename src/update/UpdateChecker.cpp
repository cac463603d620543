#include "update/UpdateChecker.h"

UpdateChecker::UpdateChecker(HttpTimeouts timeouts)
    : m_session(timeouts)
{
}
