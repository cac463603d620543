#pragma once

#include "platform/Notifier.h"

#include <memory>

// The notifier of the running platform.
std::shared_ptr<Notifier> createPlatformNotifier();
