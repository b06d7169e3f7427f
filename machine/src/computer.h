// The simulated computer: the PnP and I/O manager around the driver. It
// loads the driver, plugs the simulated cards into the bus, adds and starts
// their devices, publishes them to programs, and shuts down or removes them.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "card_spec.h"
#include "machine/directory.h"

namespace machine {

struct ComputerOptions {
    std::string stateDir;           // one flash file per card slot
    std::vector<CardSpec> cards;
    bool haveFlashGuard = false;    // the driver's flash guard setting, when given
    uint32_t flashGuard = 0;
};

class Computer {
public:
    Computer(ComputerOptions options, DeviceDirectory& directory);
    ~Computer();

    // Loads the driver and starts every card; false only when the driver
    // does not load (a card that fails to start is logged and listed).
    bool boot(std::string* error);
    // Starts the cards' real-time sample clocks.
    void run();
    // System shutdown: IRP_MJ_SHUTDOWN to every device registered for it,
    // then every device removed and the driver unloaded.
    void shutdown();
    // One command line of the control interface.
    bool control(const std::string& command, std::string& reply);

private:
    struct Slot;
    bool startCard(Slot& slot);
    void publish(Slot& slot);
    void removeCard(Slot& slot, bool queryFirst);
    Slot* slotOf(const std::string& index, std::string& reply);

    ComputerOptions options_;
    DeviceDirectory& directory_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDRIVER_OBJECT foreignDriver_ = nullptr;
    PDEVICE_OBJECT foreignDevice_ = nullptr;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::mutex lock_;  // control commands one at a time
    bool down_ = false;
};

}  // namespace machine
