#include "asio_settings_tests.h"
#include "audio_errors_tests.h"
#include "card_tests.h"
#include "clock_tests.h"
#include "error_tests.h"
#include "manager_tests.h"
#include "test_main.h"

int main(int argc, char** argv)
{
    return runTestClasses(argc, argv,
                          {{"ErrorTests", [] { return new ErrorTests; }},
                           {"ManagerTests", [] { return new ManagerTests; }},
                           {"CardTests", [] { return new CardTests; }},
                           {"ClockTests", [] { return new ClockTests; }},
                           {"AsioSettingsTests", [] { return new AsioSettingsTests; }},
                           {"AudioErrorsTests", [] { return new AudioErrorsTests; }}});
}
