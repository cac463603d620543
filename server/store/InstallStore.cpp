#include "InstallStore.h"

#include "PostgresInstallStore.h"
#include "SelectionStore.h"

namespace quayline::service {

bool isPostgresLocation(const std::string& location)
{
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<InstallStore> openInstallStore(const std::string& location)
{
    if (isPostgresLocation(location)) {
        return std::make_unique<PostgresInstallStore>(location);
    }
    return std::make_unique<SelectionStore>(location);
}

} // namespace quayline::service
