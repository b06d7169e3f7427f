// PortCls's handling of KS file objects: the IRPs the adapter device gets
// for filter and pin handles.
#pragma once

#include "ports_internal.h"

namespace ntk {

// IRP_MJ_CREATE naming a subdevice: a filter of that port.
NTSTATUS ksCreateFilter(PUNKNOWN port, PFILE_OBJECT file);
// IRP_MJ_CREATE relative to a filter's file object: a pin (KSSTRING_Pin,
// then KSPIN_CONNECT and the data format). False when the create is not
// relative to a KS filter.
bool ksIsPinCreate(PFILE_OBJECT file);
NTSTATUS ksCreatePin(PFILE_OBJECT file);
// IRP_MJ_CLOSE; nothing for a file object that is no KS object.
VOID ksClose(PFILE_OBJECT file);
// IRP_MJ_DEVICE_CONTROL on a KS file object; completes nothing.
NTSTATUS ksDeviceControl(PIRP irp, ULONG_PTR* information);

}  // namespace ntk
