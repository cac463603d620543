/*
 * Always returns an UnsupportedLoginItem; no login item is registered.
 */
#include "platform/UnsupportedLoginItem.h"

std::unique_ptr<LoginItem> createPlatformLoginItem()
{
    return std::make_unique<UnsupportedLoginItem>();
}
