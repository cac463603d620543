#pragma once

#include "update/UpdateInstallSetup.h"

namespace quayline {

// The update installation of the running application: the pinned team and keys of this build, the
// platform and architecture it runs on, the system's temporary folder, this process, and the real
// start of the install script and quit of the application.
UpdateInstallSetup makeProductionUpdateInstallSetup();

} // namespace quayline
