/*
 * Entry point of the test program: a table pairs the name of each test class with a lambda that
 * creates it, and whatever runTestClasses returns becomes the exit code of the process. Listing a
 * class constructs nothing, since its object exists only once its lambda is called.
 */
#include "asio_settings_tests.h"
#include "audio_errors_tests.h"
#include "audio_logic_tests.h"
#include "card_tests.h"
#include "channel_tests.h"
#include "clock_tests.h"
#include "error_tests.h"
#include "manager_tests.h"
#include "mixer_tests.h"
#include "monitoring_tests.h"
#include "session_tests.h"
#include "test_main.h"
#include "wasapi_device_tests.h"

int main(int argc, char** argv)
{
    // Each lambda hands out a raw pointer from new and main deletes none, so ownership leaves with
    // the returned pointer. Another test class needs both its header above and an entry here.
    return runTestClasses(argc, argv,
                          {{"ErrorTests", [] { return new ErrorTests; }},
                           {"ManagerTests", [] { return new ManagerTests; }},
                           {"CardTests", [] { return new CardTests; }},
                           {"ClockTests", [] { return new ClockTests; }},
                           {"AsioSettingsTests", [] { return new AsioSettingsTests; }},
                           {"AudioErrorsTests", [] { return new AudioErrorsTests; }},
                           {"AudioLogicTests", [] { return new AudioLogicTests; }},
                           {"WasapiDeviceTests", [] { return new WasapiDeviceTests; }},
                           {"ChannelTests", [] { return new ChannelTests; }},
                           {"MixerTests", [] { return new MixerTests; }},
                           {"MonitoringTests", [] { return new MonitoringTests; }},
                           {"SessionTests", [] { return new SessionTests; }}});
}
