// Device properties of a functional device, answered by its bus device.
#include "portcls.h"

NTSTATUS PcGetDeviceProperty(PVOID DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty, ULONG BufferLength,
                             PVOID PropertyBuffer, PULONG ResultLength)
{
    if (!DeviceObject)
        return STATUS_INVALID_PARAMETER;
    PDEVICE_OBJECT device = static_cast<PDEVICE_OBJECT>(DeviceObject);
    while (device->LowerDevice)
        device = device->LowerDevice;
    return IoGetDeviceProperty(device, DeviceProperty, BufferLength, PropertyBuffer, ResultLength);
}
