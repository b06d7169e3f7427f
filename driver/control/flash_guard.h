// The flash guard value: the key that command 25 must set before a write to
// a protected flash area is accepted. It is a driver setting, read at driver
// entry from the driver's Parameters key, and it is never logged.
#pragma once

#include <wdm.h>

// Used when the driver's parameters do not name a guard value.
constexpr ULONG kDefaultFlashGuard = 0x4F535452;

// REG_DWORD value under <RegistryPath>\Parameters.
#define OSTREL_FLASH_GUARD_VALUE_NAME u"FlashWriteGuard"

// The configured guard value, or kDefaultFlashGuard when the key or the
// value is absent or not a REG_DWORD.
_IRQL_requires_max_(PASSIVE_LEVEL)
ULONG queryFlashGuard(PCUNICODE_STRING registryPath);
