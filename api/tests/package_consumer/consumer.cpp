// Uses the installed library as any program would; exits 0 when every
// check holds, else prints the first one that failed.
#include <quillane/quillane.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#define CHECK(cond)                                              \
    do {                                                         \
        if (!(cond)) {                                           \
            std::fprintf(stderr, "check failed: %s\n", #cond);   \
            return 1;                                            \
        }                                                        \
    } while (0)

int main()
{
    unsigned major = 9, minor = 9, patch = 9, build = 9;
    CHECK(Ostrel::apiVersion(&major, &minor, &patch, &build) == Ostrel::Enum::Success);
    CHECK(major == 0 && minor == 8 && patch == 0 && build == 1);
    CHECK(QUILLANE_VERSION == 80001);
    CHECK(std::strcmp(Ostrel::convertErrorCodeToMessage(Ostrel::Enum::IoctlFailed), "IOCTL request failed") == 0);
    CHECK(Ostrel::convertSampleRateCodeToValue(Ostrel::Enum::Rate44100) == 44100);

    // No machine on this socket: the system object opens with no card.
    setenv("OSTREL_MACHINE", "/nonexistent/quillane-consumer.sock", 1);
    Ostrel::ISystem& system = Ostrel::apiOpen();
    CHECK(system.getAmount() == 0);
    CHECK(!system.isCardIndexValid(0));
    bool threw = false;
    try {
        (void)system[0];
    } catch (const std::out_of_range&) {
        threw = true;
    }
    CHECK(threw);
    Ostrel::apiClose();
    std::puts("consumer: ok");
    return 0;
}
