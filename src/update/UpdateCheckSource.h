#pragma once

namespace quayline {

// Who started an update check: the daily check at launch or the user's button. It decides which
// outcomes the user is told about.
enum class UpdateCheckSource { Automatic, Manual };

} // namespace quayline
