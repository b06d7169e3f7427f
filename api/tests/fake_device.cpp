/*
 * Answers the library's device-control call from the fields of a FakeCard, so tests run the real
 * request path without hardware. While a FakeDeviceScope exists, calls reach fakeDeviceControl(),
 * which takes the card from the handle, logs the request, wakes waiting tests and passes it to
 * run(). run() reads or changes the fields and copies a reply out only on success. This happens
 * under the card's lock, which the log and input helpers take too; flashByte() and setFlash() do
 * not, because run() calls them with it held.
 */
#include "fake_device.h"

#include <chrono>
#include <cstring>

namespace quillane_test {

using Ostrel::detail::CommandRequest;
using namespace ostrel;

namespace {

// Writes there need the flash write key.
bool protectedAddress(uint32_t a)
{
    // The second range excludes its end, and callers pass only the start address of a write.
    return a < kFirmwareAreaStart || (a >= kProductionPage && a < kProtectedAreaEnd);
}

// Subtracting avoids a sum that could wrap: address 16 with length 0xFFFFFFF0 would add up to 0
// and pass. The first test keeps the subtraction from going below zero.
bool insideFlash(uint32_t address, uint32_t length) { return address <= kFlashSize && length <= kFlashSize - address; }

// Copies bytes, so the offset needs no alignment; the value has to fit inside the frame, as
// nothing checks it.
template <typename T>
void put(uint8_t* reply, size_t offset, T v)
{
    std::memcpy(reply + offset, &v, sizeof v);
}

// Runs one command; false when it fails (the reply is then left alone).
bool run(FakeCard& c, const CommandRequest& r, uint8_t* out)
{
    uint8_t reply[kReplyFrameSize] = {};
    auto u32 = [&](size_t o, uint32_t v) { put(reply, o, v); };
    switch (r.command) {
    case CmdGetHwLatency: u32(8, c.latency); break;
    case CmdGetSamplingRate: u32(8, c.rate); break;
    case CmdGetSerialNumber: put(reply, 8, c.serial); break;
    case CmdWriteFlash: {
        // Refused writes count too, so failWriteAtChunk numbers attempts from 0; its default of -1
        // matches none.
        int chunk = c.writes++;
        if (c.flashLocked || chunk == c.failWriteAtChunk || !insideFlash(r.arg0, r.arg1))
            return false;
        if (protectedAddress(r.arg0)) {
            if (c.key != FakeCard::kGuard)
                return false;
            // The key is used up by one protected write, so the next one needs CmdSetFlashWriteKey
            // again. Unprotected writes leave it as it is.
            c.key = 0;
        }
        c.setFlash(r.arg0, reinterpret_cast<const uint8_t*>(uintptr_t(r.buffer)), r.arg1);
        // All the data is stored; only the reported length is short. With shortBy 4, a write of
        // 256 bytes reports 252.
        u32(12, r.arg1 - c.shortBy);
        break;
    }
    case CmdReadFlash: {
        if (!insideFlash(r.arg0, r.arg1))
            return false;
        auto* dst = reinterpret_cast<uint8_t*>(uintptr_t(r.buffer));
        for (uint32_t i = 0; i < r.arg1; ++i)
            dst[i] = c.flashByte(r.arg0 + i);
        // Changes the caller's copy, not the stored flash, so every non-empty read differs from
        // what was written.
        if (c.corruptReads && r.arg1)
            dst[0] ^= 0x01;
        u32(12, r.arg1);
        put(reply, 16, r.buffer);
        break;
    }
    case CmdGetGpioAmount: u32(8, c.gpiAmount); u32(12, c.gpoAmount); break;
    case CmdSetGpo:
        if (r.arg0 >= 2)
            return false;
        c.gpo[r.arg0] = r.arg1 != 0;
        break;
    case CmdGetGpioState:
        if (r.arg1 >= 2)
            return false;
        u32(8, r.arg0);
        u32(12, r.arg1);
        // A nonzero arg0 selects the inputs, zero the outputs.
        u32(16, r.arg0 ? c.gpi[r.arg1] : c.gpo[r.arg1]);
        break;
    case CmdGetBusNumber: u32(8, c.busNumber); break;
    case CmdGetPciDeviceId: put(reply, 8, c.deviceId); break;
    case CmdGetPciVendorId: put(reply, 8, c.vendorId); break;
    case CmdGetPciSubVendorId: put(reply, 8, c.subVendorId); break;
    case CmdGetPciSubSystemId: put(reply, 8, c.subSystemId); break;
    case CmdGetCurrentClock: u32(8, c.currentClock); break;
    case CmdGetSyncAvailable:
        if (r.arg0 > 3)
            return false;
        reply[8] = c.available[r.arg0];
        break;
    case CmdGetSyncLock:
        if (r.arg0 > 3)
            return false;
        reply[8] = c.locked[r.arg0];
        u32(12, c.frequency[r.arg0]);
        break;
    case CmdGetClockPriorities: std::memcpy(reply + 8, c.priorities.data(), 3); break;
    case CmdSetClockPriorities: {
        const auto* b = reinterpret_cast<const uint8_t*>(&r) + 8;
        // All three bytes are checked before the copy, so a refused request keeps the old
        // priorities.
        if (b[0] >= 4 || b[1] >= 4 || b[2] >= 4)
            return false;
        std::memcpy(c.priorities.data(), b, 3);
        break;
    }
    case CmdGetHwUnits:
        for (int i = 0; i < 7; ++i)
            u32(8 + 4 * i, c.hwUnits[i]);
        reply[36] = c.factoryBoot;
        break;
    case CmdSetFlashWriteKey: c.key = r.arg0; break;
    case CmdLockSamplingRate:
        if (c.streamOpen)
            return false;
        // Locking also sets the current rate; unlocking clears only the lock and leaves that rate
        // in force.
        c.lockedRate = c.rate = r.arg0;
        break;
    case CmdUnlockSamplingRate: c.lockedRate = 0; break;
    // Only the low byte counts: 0x100 switches it off.
    case CmdSetAsrc: c.asrc = (r.arg0 & 0xFF) != 0; break;
    case CmdGetAsrc: reply[8] = c.asrc; break;
    case CmdGetChannelIndicators: {
        auto* dst = reinterpret_cast<uint8_t*>(uintptr_t(r.arg2));
        // Clears every requested record first, so those beyond the card's meters read as zero: 20
        // requested with 16 meters leaves four empty.
        std::memset(dst, 0, size_t(r.arg0) * kIndicatorRecordSize);
        for (uint32_t i = 0; i < r.arg0 && i < c.meters.size(); ++i)
            std::memcpy(dst + kIndicatorRecordSize * i, &c.meters[i], kIndicatorRecordSize);
        u32(8, c.elapsed);
        put(reply, 16, r.arg2);
        break;
    }
    case CmdSetClipThreshold: c.clipThreshold = r.arg0; break;
    case CmdGetClipThreshold: u32(8, c.clipThreshold); break;
    case CmdGetLockedSamplingRate: u32(8, c.lockedRate); break;
    case CmdGetOptions: u32(8, c.options); break;
    case CmdResetStartupConfig: break;
    default: return false;  // 15 to 18 and unknown codes
    }
    std::memcpy(out, reply, sizeof reply);
    return true;
}

BOOL fakeDeviceControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                       LPOVERLAPPED)
{
    auto* card = static_cast<FakeCard*>(h);
    if (!card || h == INVALID_HANDLE_VALUE || code != kControlRequestCode || inSize < kRequestFrameSize || outSize < kReplyFrameSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CommandRequest request;
    std::memcpy(&request, in, sizeof request);
    std::lock_guard<std::mutex> guard(card->lock);
    // Logged before any failure is decided, so tests can count refused requests as well.
    card->log.push_back(request);
    card->requested.notify_all();
    if (card->removed) {
        SetLastError(ERROR_DEVICE_REMOVED);
        return FALSE;
    }
    // A command named in failing never reaches run(), so it changes no field.
    if (card->failing.count(request.command) || !run(*card, request, static_cast<uint8_t*>(out))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (returned)
        *returned = kReplyFrameSize;
    return TRUE;
}

}  // namespace

std::vector<uint32_t> FakeCard::commands()
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<uint32_t> v;
    for (auto& r : log)
        v.push_back(r.command);
    return v;
}

void FakeCard::clearLog()
{
    std::lock_guard<std::mutex> guard(lock);
    log.clear();
}

void FakeCard::setGpi(unsigned i, uint32_t v)
{
    std::lock_guard<std::mutex> guard(lock);
    gpi[i] = v;
}

size_t FakeCard::count(uint32_t command)
{
    std::lock_guard<std::mutex> guard(lock);
    size_t n = 0;
    for (auto& r : log)
        n += r.command == command;
    return n;
}

bool FakeCard::waitForRequests(uint32_t command, size_t total)
{
    std::unique_lock<std::mutex> guard(lock);
    // The log is checked before the first wait, so requests that came earlier count and the call
    // may return at once.
    return requested.wait_for(guard, std::chrono::seconds(10), [&] {
        size_t n = 0;
        for (auto& r : log)
            n += r.command == command;
        return n >= total;
    });
}

uint8_t FakeCard::flashByte(uint32_t address) const
{
    auto it = pages.find(address / kFlashPageSize);
    return it == pages.end() ? 0xFF : it->second[address % kFlashPageSize];
}

void FakeCard::setFlash(uint32_t address, const uint8_t* data, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = address + uint32_t(i);
        auto [it, fresh] = pages.try_emplace(a / kFlashPageSize);
        // A new page starts as erased, so bytes around a partial write read 0xFF, as in
        // flashByte().
        if (fresh)
            it->second.fill(0xFF);
        it->second[a % kFlashPageSize] = data[i];
    }
}

FakeDeviceScope::FakeDeviceScope() { Ostrel::detail::setDeviceControl(&fakeDeviceControl); }
// Null takes the simulation out again, so no system object may still be polling fake cards at this
// point.
FakeDeviceScope::~FakeDeviceScope() { Ostrel::detail::setDeviceControl(nullptr); }

}  // namespace quillane_test
