// The driver as the system loads it: DriverEntry on a host-made driver
// object, one simulated card on the bus, AddDevice, and the PnP, shutdown
// and device-control requests sent to the top of the card's device stack.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "card_rig.h"
#include "nthost/portcls.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace rig {

class AdapterRig {
public:
    // Loads the driver; the card is plugged in but no device is added yet.
    explicit AdapterRig(const sim::CardConfig& config = k1Config());
    // Removes the device if it still exists, then unloads the driver.
    ~AdapterRig();
    AdapterRig(const AdapterRig&) = delete;
    AdapterRig& operator=(const AdapterRig&) = delete;

    NTSTATUS loadStatus() const { return loadStatus_; }
    PDRIVER_OBJECT driver() { return driver_; }
    sim::Card& sim() { return *sim_; }
    PDEVICE_OBJECT pdo() { return sim_->bus().pdo(); }
    // The functional device while it exists.
    PDEVICE_OBJECT fdo() { return fdo_; }

    NTSTATUS addDevice();
    // Adds the device if needed, then IRP_MN_START_DEVICE with the card's
    // resources, or with none.
    NTSTATUS start(bool withResources = true);
    NTSTATUS pnp(UCHAR minor);
    NTSTATUS remove();  // IRP_MN_REMOVE_DEVICE; the device is gone afterwards
    NTSTATUS shutdown();
    // A device-control request with a 512-byte system buffer holding the request.
    IO_STATUS_BLOCK deviceControl(ULONG code, const CommandRequest& request, Reply* reply = nullptr);

    std::vector<nthost::portcls::Subdevice> subdevices();
    std::vector<std::u16string> subdeviceNames();
    std::vector<nthost::portcls::Connection> connections();

private:
    std::unique_ptr<sim::Card> sim_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT fdo_ = nullptr;
    NTSTATUS loadStatus_ = STATUS_UNSUCCESSFUL;
};

}  // namespace rig
