// The driver's entry point, as the system loader calls it.
#pragma once

#include "wdm.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
