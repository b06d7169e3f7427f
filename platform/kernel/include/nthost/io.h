// The host's side of the I/O manager: driver objects, synchronous IRPs, the
// shutdown list, the error log, the processors and the OS version answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wdm.h"

namespace nthost::io {

// A driver object with its extension and service name; DriverUnload is not
// called by deleteDriver (the host calls it first when it wants to).
PDRIVER_OBJECT createDriver(const std::u16string& serviceName);
void deleteDriver(PDRIVER_OBJECT driver);

// Allocates an IRP for the top of the device's stack, with its current
// stack location filled from `top` (MajorFunction, MinorFunction,
// Parameters, FileObject), sends it and waits for its completion. The IRP is
// freed afterwards; the final IoStatus is returned.
IO_STATUS_BLOCK sendSync(PDEVICE_OBJECT device, const IO_STACK_LOCATION& top, PVOID systemBuffer = nullptr,
                         PVOID userBuffer = nullptr);

// Devices registered for shutdown notification, in registration order.
std::vector<PDEVICE_OBJECT> shutdownDevices();

// Error-log entries written so far, each the packet's bytes (48 or more).
std::vector<std::vector<uint8_t>> errorLog();
std::vector<NTSTATUS> errorLogCodes();
void clearErrorLog();

// What RtlIsNtDdiVersionAvailable and IoIsWdmVersionAvailable answer:
// the system's NTDDI version (default Windows 10, NTDDI_WIN10).
void setSystemVersion(uint32_t ntddiVersion);

// Number of simulated processors (default 4). Changing it while DPCs are
// queued is a fault (asserted).
void setProcessorCount(unsigned count);
unsigned processorCount();
// While held, DPC threads run nothing; queued DPCs wait (to provoke backlog).
void holdDpcs(bool hold);

}  // namespace nthost::io

namespace nthost::registry {

// Keys are full paths such as
// u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ostrel_driver\\Parameters";
// names compare without case.
void setValue(const std::u16string& key, const std::u16string& name, ULONG type, const void* data, size_t length);
void setDword(const std::u16string& key, const std::u16string& name, uint32_t value);
void setString(const std::u16string& key, const std::u16string& name, const std::u16string& value);
void removeKey(const std::u16string& key);
void clear();

}  // namespace nthost::registry
