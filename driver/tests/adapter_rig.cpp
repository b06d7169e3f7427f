/*
 * Plays the I/O manager towards the driver: it calls DriverEntry and AddDevice itself, then sends
 * synchronous IRPs to the resulting device. The constructor keeps the load status instead of
 * failing, so a test can examine a refused load. addDevice() sets the device pointer that the
 * request methods and the subdevice queries share, and start() calls it on demand; the other
 * requests need one of the two to have succeeded first.
 */
#include "adapter_rig.h"

#include "nthost/io.h"

namespace rig {

AdapterRig::AdapterRig(const sim::CardConfig& config) : sim_(std::make_unique<sim::Card>(config))
{
    driver_ = nthost::io::createDriver(u"ostrel_driver");
    UNICODE_STRING path = serviceKeyPath();
    loadStatus_ = DriverEntry(driver_, &path);
}

AdapterRig::~AdapterRig()
{
    // Teardown runs device, driver, driver object, card: the PDO belongs to the simulated bus, so
    // the card has to outlive everything stacked on it.
    if (fdo_)
        remove();
    if (NT_SUCCESS(loadStatus_) && driver_->DriverUnload)
        driver_->DriverUnload(driver_);
    nthost::io::deleteDriver(driver_);
    sim_.reset();
}

NTSTATUS AdapterRig::addDevice()
{
    NTSTATUS status = driver_->DriverExtension->AddDevice(driver_, pdo());
    // AddDevice returns only a status, so the new device is read back as the one attached directly
    // above the PDO.
    if (NT_SUCCESS(status))
        fdo_ = pdo()->AttachedDevice;
    return status;
}

NTSTATUS AdapterRig::start(bool withResources)
{
    if (!fdo_) {
        NTSTATUS status = addDevice();
        if (!NT_SUCCESS(status))
            return status;
    }
    IO_STACK_LOCATION s = {};
    s.MajorFunction = IRP_MJ_PNP;
    s.MinorFunction = IRP_MN_START_DEVICE;
    // Without resources both list pointers stay null from the initialiser.
    if (withResources) {
        s.Parameters.StartDevice.AllocatedResources = sim_->bus().rawResources();
        s.Parameters.StartDevice.AllocatedResourcesTranslated = sim_->bus().translatedResources();
    }
    return nthost::io::sendSync(fdo_, s).Status;
}

NTSTATUS AdapterRig::pnp(UCHAR minor)
{
    IO_STACK_LOCATION s = {};
    s.MajorFunction = IRP_MJ_PNP;
    s.MinorFunction = minor;
    return nthost::io::sendSync(fdo_, s).Status;
}

NTSTATUS AdapterRig::remove()
{
    NTSTATUS status = pnp(IRP_MN_REMOVE_DEVICE);
    // Cleared whatever the status, so the destructor does not send a second removal.
    fdo_ = nullptr;
    return status;
}

NTSTATUS AdapterRig::shutdown()
{
    IO_STACK_LOCATION s = {};
    s.MajorFunction = IRP_MJ_SHUTDOWN;
    return nthost::io::sendSync(fdo_, s).Status;
}

IO_STATUS_BLOCK AdapterRig::deviceControl(ULONG code, const CommandRequest& request, Reply* reply)
{
    std::array<uint8_t, 512> buffer{};
    std::memcpy(buffer.data(), &request, sizeof request);
    IO_STACK_LOCATION s = {};
    s.MajorFunction = IRP_MJ_DEVICE_CONTROL;
    s.Parameters.DeviceIoControl.IoControlCode = code;
    s.Parameters.DeviceIoControl.InputBufferLength = sizeof request;
    s.Parameters.DeviceIoControl.OutputBufferLength = ULONG(buffer.size());
    IO_STATUS_BLOCK io = nthost::io::sendSync(fdo_, s, buffer.data());
    if (reply) {
        reply->status = io.Status;
        reply->information = io.Information;
        // The whole buffer is copied whatever Information says; bytes the driver left alone still
        // show the request or zeros.
        reply->bytes = buffer;
    }
    return io;
}

std::vector<nthost::portcls::Subdevice> AdapterRig::subdevices() { return nthost::portcls::subdevices(fdo_); }

std::vector<std::u16string> AdapterRig::subdeviceNames()
{
    std::vector<std::u16string> names;
    for (const auto& s : subdevices())
        names.push_back(s.name);
    return names;
}

std::vector<nthost::portcls::Connection> AdapterRig::connections() { return nthost::portcls::connections(fdo_); }

}  // namespace rig
