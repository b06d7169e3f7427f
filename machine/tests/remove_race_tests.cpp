// A card removed while programs keep sending it commands, through the whole
// machine: every request either runs on the card or fails as a request to a
// removed device, and the machine stays up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "discovery.h"
#include "machine/machine_process.h"
#include "windows.h"

namespace {

using machine::testing::MachineProcess;

constexpr DWORD kControlRequest = 0x224040;
constexpr uint32_t kGetSamplingRate = 3;

enum class Outcome { Ran, Removed, Other };

// Sends one 32-byte frame, with the command code at offset 0 and the frame size at offset 4, and
// sorts the result. Ran needs the full 512 bytes back and a rate of 48000 at offset 8. A call that
// succeeds with anything else gives Other with *error at 0.
Outcome getSamplingRate(HANDLE h, DWORD* error)
{
    uint8_t request[32] = {};
    const uint32_t code = kGetSamplingRate, size = 32;
    std::memcpy(request, &code, 4);
    std::memcpy(request + 4, &size, 4);
    uint8_t reply[512] = {};
    DWORD returned = 0;
    if (DeviceIoControl(h, kControlRequest, request, 32, reply, 512, &returned, nullptr)) {
        uint32_t rate = 0;
        std::memcpy(&rate, reply + 8, 4);
        *error = 0;
        return returned == 512 && rate == 48000 ? Outcome::Ran : Outcome::Other;
    }
    *error = GetLastError();
    return *error == ERROR_DEVICE_REMOVED ? Outcome::Removed : Outcome::Other;
}

TEST(RemoveRace, RequestsDuringTheRemovalRunOrFailAsRemoved)
{
    MachineProcess m({"k1", "k1"});
    ASSERT_TRUE(m.ready()) << m.log();
    // Set before discovery, so that the lookups and opens below go to this machine's socket.
    setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    const std::vector<std::string> paths = ostrelInterfaces();
    ASSERT_EQ(paths.size(), 2u);

    constexpr int kThreads = 8;
    std::atomic<int> ran{0};
    std::atomic<int> underWay{0};  // senders whose first request ran
    std::atomic<bool> removed{false};
    std::atomic<int> ranAfterRemoval{0};
    std::atomic<DWORD> otherError{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&] {
            HANDLE h = CreateFileA(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                otherError = GetLastError();
                return;
            }
            // Until a request sent after the removal's answer failed.
            for (bool first = true;; first = false) {
                // Read before the request is sent. Read afterwards, a request that ran just before
                // the removal could see the flag already set and be counted in ranAfterRemoval.
                const bool after = removed;
                DWORD error = 0;
                Outcome o = getSamplingRate(h, &error);
                if (o == Outcome::Ran) {
                    ++ran;
                    // Adds 1 only on a sender's first pass, so this counts threads, not requests,
                    // and stops at 8.
                    underWay += first;
                    ranAfterRemoval += after;
                } else if (o == Outcome::Other) {
                    // A wrong reply leaves error at 0, so it is stored as 0xFFFFFFFF to stay
                    // distinct from "no error" in the wait loop and the final check.
                    otherError = error ? error : DWORD(-1);
                    break;
                } else if (after) {
                    break;
                }
            }
            CloseHandle(h);
        });
    }
    // Every sender is under way before the card goes.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (underWay < kThreads && otherError == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    // Not an ASSERT: returning here would destroy joinable threads, which terminates the process.
    EXPECT_EQ(underWay, kThreads);
    EXPECT_EQ(m.control("remove 0"), "ok");
    // Set only once the control call has returned. Until a sender sees it, a Removed result just
    // makes it try again, since the removal may still be in progress.
    removed = true;
    for (std::thread& t : senders)
        t.join();

    EXPECT_EQ(otherError, 0u);
    EXPECT_EQ(ranAfterRemoval, 0);
    // The machine is up, and the other card still answers.
    EXPECT_NE(m.control("cards").find("0 1 k1 removed"), std::string::npos) << m.control("cards");
    const std::vector<std::string> left = ostrelInterfaces();
    // The removed card's interface is no longer listed, so left[0] is the surviving card.
    ASSERT_EQ(left.size(), 1u);
    HANDLE other = CreateFileA(left[0].c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    DWORD error = 0;
    EXPECT_EQ(getSamplingRate(other, &error), Outcome::Ran) << error;
    CloseHandle(other);
    EXPECT_EQ(m.stop(), 0) << m.log();
}

}  // namespace
