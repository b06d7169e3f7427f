// The simulated computer: the PnP and I/O manager around the driver. It
// loads the driver, plugs the simulated cards into the bus, adds and starts
// their devices, publishes them to programs, and shuts down or removes them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "card_description.h"
#include "control_commands.h"
#include "driver_package.h"
#include "onboard_audio.h"
#include "machine/directory.h"

namespace machine {

struct ComputerOptions {
    std::string stateDir;           // one flash file per card slot
    std::vector<CardDescription> cards;
    bool haveFlashGuard = false;    // the driver's flash guard setting, when given
    uint32_t flashGuard = 0;
    std::string infPath = defaultInfPath();  // the driver's installation file
};

class Computer : private ControlTarget {
public:
    Computer(ComputerOptions options, DeviceDirectory& directory);
    ~Computer();

    // Applies the driver's installation file, loads the driver and starts
    // every card; false only when the file does not apply or the driver
    // does not load (a card that fails to start is logged and listed).
    bool boot(std::string* error);
    // Starts the cards' real-time sample clocks (except the held ones).
    void run();
    // System shutdown: IRP_MJ_SHUTDOWN to every device registered for it,
    // then every device removed and the driver unloaded. Waits for a
    // removal under way to end first.
    void shutdown();
    // One command line of the control interface (control_commands.h).
    bool control(const std::string& command, std::string& reply);

private:
    struct Slot;
    bool startCard(Slot& slot);
    void publish(Slot& slot);
    Slot* liveSlot(unsigned index, std::string& reply);

    // ControlTarget: each call takes lock_; a removal releases it while the
    // device goes, so that a request that hangs on the card cannot stop the
    // commands for the other cards.
    unsigned cardCount() override;
    std::string listCards() override;
    bool changeCard(unsigned card, const std::function<void(sim::Card&)>& change, std::string& reply) override;
    bool removeCard(unsigned card, std::string& reply) override;
    bool holdClock(unsigned card, bool hold, std::string& reply) override;
    bool stepClock(unsigned card, uint32_t frames, std::string& reply) override;

    ComputerOptions options_;
    DeviceDirectory& directory_;
    PDRIVER_OBJECT driver_ = nullptr;
    OnboardAudio onboard_;  // the computer's own audio device, of another driver
    std::shared_ptr<NodeState> onboardNode_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::mutex lock_;                  // the slots' states and the cards' controls
    std::condition_variable removed_;  // a removal ended
    bool running_ = false;             // run() was called
    bool down_ = false;
};

}  // namespace machine
