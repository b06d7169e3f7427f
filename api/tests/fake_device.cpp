#include "fake_device.h"

#include <cstring>

namespace quillane_test {

using Ostrel::detail::CommandRequest;

namespace {

constexpr uint32_t kPage = 4096;

bool protectedAddress(uint32_t a) { return a < 0x400000 || (a >= 0x628000 && a < 0x800000); }

template <typename T>
void put(uint8_t* reply, size_t offset, T v)
{
    std::memcpy(reply + offset, &v, sizeof v);
}

// Runs one command; false when it fails (the reply is then left alone).
bool run(FakeCard& c, const CommandRequest& r, uint8_t* out)
{
    uint8_t reply[512] = {};
    auto u32 = [&](size_t o, uint32_t v) { put(reply, o, v); };
    switch (r.command) {
    case 2: u32(8, c.latency); break;
    case 3: u32(8, c.rate); break;
    case 4: put(reply, 8, c.serial); break;
    case 5: {
        int chunk = c.writes++;
        if (c.flashLocked || chunk == c.failWriteAtChunk)
            return false;
        if (protectedAddress(r.arg0)) {
            if (c.key != FakeCard::kGuard)
                return false;
            c.key = 0;
        }
        c.setFlash(r.arg0, reinterpret_cast<const uint8_t*>(uintptr_t(r.buffer)), r.arg1);
        u32(12, r.arg1 - c.shortBy);
        break;
    }
    case 6: {
        auto* dst = reinterpret_cast<uint8_t*>(uintptr_t(r.buffer));
        for (uint32_t i = 0; i < r.arg1; ++i)
            dst[i] = c.flashByte(r.arg0 + i);
        if (c.corruptReads && r.arg1)
            dst[0] ^= 0x01;
        u32(12, r.arg1);
        put(reply, 16, r.buffer);
        break;
    }
    case 7: u32(8, c.gpiAmount); u32(12, c.gpoAmount); break;
    case 8:
        if (r.arg0 >= 2)
            return false;
        c.gpo[r.arg0] = r.arg1 != 0;
        break;
    case 9:
        if (r.arg1 >= 2)
            return false;
        u32(8, r.arg0);
        u32(12, r.arg1);
        u32(16, r.arg0 ? c.gpi[r.arg1] : c.gpo[r.arg1]);
        break;
    case 10: u32(8, c.busNumber); break;
    case 11: put(reply, 8, c.deviceId); break;
    case 12: put(reply, 8, c.vendorId); break;
    case 13: put(reply, 8, c.subVendorId); break;
    case 14: put(reply, 8, c.subSystemId); break;
    case 19: u32(8, c.currentClock); break;
    case 20:
        if (r.arg0 > 3)
            return false;
        reply[8] = c.available[r.arg0];
        break;
    case 21:
        if (r.arg0 > 3)
            return false;
        reply[8] = c.locked[r.arg0];
        u32(12, c.frequency[r.arg0]);
        break;
    case 22: std::memcpy(reply + 8, c.priorities.data(), 3); break;
    case 23: {
        const auto* b = reinterpret_cast<const uint8_t*>(&r) + 8;
        if (b[0] >= 4 || b[1] >= 4 || b[2] >= 4)
            return false;
        std::memcpy(c.priorities.data(), b, 3);
        break;
    }
    case 24:
        for (int i = 0; i < 7; ++i)
            u32(8 + 4 * i, c.hwUnits[i]);
        reply[36] = c.factoryBoot;
        break;
    case 25: c.key = r.arg0; break;
    case 26:
        if (c.streamOpen)
            return false;
        c.lockedRate = c.rate = r.arg0;
        break;
    case 27: c.lockedRate = 0; break;
    case 29: c.asrc = (r.arg0 & 0xFF) != 0; break;
    case 30: reply[8] = c.asrc; break;
    case 35: {
        auto* dst = reinterpret_cast<uint8_t*>(uintptr_t(r.arg2));
        std::memset(dst, 0, size_t(r.arg0) * 16);
        for (uint32_t i = 0; i < r.arg0 && i < c.meters.size(); ++i)
            std::memcpy(dst + 16 * i, &c.meters[i], 16);
        u32(8, c.elapsed);
        put(reply, 16, r.arg2);
        break;
    }
    case 36: c.clipThreshold = r.arg0; break;
    case 37: u32(8, c.clipThreshold); break;
    case 38: u32(8, c.lockedRate); break;
    case 39: u32(8, c.options); break;
    case 40: break;
    default: return false;  // 15 to 18 and unknown codes
    }
    std::memcpy(out, reply, sizeof reply);
    return true;
}

BOOL fakeDeviceControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                       LPOVERLAPPED)
{
    auto* card = static_cast<FakeCard*>(h);
    if (!card || h == INVALID_HANDLE_VALUE || code != 0x224040 || inSize < 32 || outSize < 512) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CommandRequest request;
    std::memcpy(&request, in, sizeof request);
    std::lock_guard<std::mutex> guard(card->lock);
    card->log.push_back(request);
    if (card->removed) {
        SetLastError(ERROR_DEVICE_REMOVED);
        return FALSE;
    }
    if (card->failing.count(request.command) || !run(*card, request, static_cast<uint8_t*>(out))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (returned)
        *returned = 512;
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

uint8_t FakeCard::flashByte(uint32_t address) const
{
    auto it = pages.find(address / kPage);
    return it == pages.end() ? 0xFF : it->second[address % kPage];
}

void FakeCard::setFlash(uint32_t address, const uint8_t* data, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = address + uint32_t(i);
        auto [it, fresh] = pages.try_emplace(a / kPage);
        if (fresh)
            it->second.fill(0xFF);
        it->second[a % kPage] = data[i];
    }
}

FakeDeviceScope::FakeDeviceScope() { Ostrel::detail::setDeviceControl(&fakeDeviceControl); }
FakeDeviceScope::~FakeDeviceScope() { Ostrel::detail::setDeviceControl(nullptr); }

}  // namespace quillane_test
