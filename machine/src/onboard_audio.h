// The computer's on-board audio device: a PortCls adapter of its own (the
// machine's, not Morrendel) with one WaveRT and one topology filter, so that
// programs find a render and a capture endpoint that are not a card's. Its
// topology has no nodes; its streams are refused (nothing plays them).
#pragma once

#include <memory>
#include <string>

#include "wdm.h"

namespace machine {

class OnboardAudio {
public:
    OnboardAudio();
    ~OnboardAudio();
    // Installs its names, loads its driver and starts the device; the top of
    // its stack, or null when it did not start.
    PDEVICE_OBJECT start();
    // Removes the device and unloads the driver.
    void stop();

    static const char* instanceId();
    static const char* service();
    static const char* description();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace machine
