#include "mcu.h"

#include <algorithm>
#include <cstring>

#include "clock_state.h"
#include "flash.h"
#include "le_bytes.h"
#include "sim/registers.h"

namespace sim {
namespace {

constexpr uint32_t kVersion = 0x00010003;

bool knownCommand(uint32_t word)
{
    uint32_t b = word & 0xFF;
    return b == reg::kCmdWritePage || b == reg::kCmdReadPage || b == reg::kCmdApplyList;
}

}  // namespace

Mcu::Mcu(const Links& links, int64_t powerOnNs) : links_(links), powerOnNs_(powerOnNs) {}

uint32_t Mcu::peek(uint32_t offset, int64_t now) const
{
    switch (offset) {
    case reg::kMcuVersion: return kVersion;
    case reg::kMcuStatus: return status_;
    case reg::kMcuFailure: return failure_;
    case reg::kMcuCommand: return command_;
    case reg::kMcuClockControl: return links_.clock->control();
    case reg::kMcuPriorities: return links_.clock->priorities();
    case reg::kMcuClock: return uint32_t((now - powerOnNs_) / 1000);  // microseconds since power-on
    case reg::kMcuCommandsDone: return uint32_t(done_);
    default: return 0;
    }
}

void Mcu::write(uint32_t offset, uint32_t value, int64_t now)
{
    switch (offset) {
    case reg::kMcuStatus:
        update(now);
        status_ = value;  // the host clears it before each command
        break;
    case reg::kMcuCommand:
        update(now);
        command_ = value;
        failure_ = 0;  // a new command starts with no failure code
        latched_ = Latched{value, now};
        update(now);
        break;
    case reg::kMcuClockControl:
        links_.clock->setControl(value);
        break;
    case reg::kMcuPriorities:
        links_.clock->setPriorities(value & 0xFFF);
        break;
    default:
        break;  // read-only
    }
}

void Mcu::update(int64_t now)
{
    for (;;) {
        switch (phase_) {
        case Phase::Idle:
            if (!latched_)
                return;
            current_ = latched_->word;
            eventAt_ = std::max(latched_->at, freeAt_) + timing_.acknowledgeNs;
            latched_.reset();
            if (!takeFault(McuFault::Silent))
                phase_ = Phase::Acknowledging;
            continue;
        case Phase::Acknowledging: {
            if (now < eventAt_)
                return;
            bool known = knownCommand(current_);
            if (!known || takeFault(McuFault::Refuse)) {
                status_ = reg::kMcuRefused;
                refusalCode_ = known ? faultCode_ : reg::kFailUnknownCommand;
                eventAt_ += timing_.refusalCodeNs;
                phase_ = Phase::Refused;
            } else {
                status_ = (current_ & 0xFF) << 8 | reg::kMcuBusyBit;
                eventAt_ += duration(current_);
                phase_ = Phase::Working;
            }
            continue;
        }
        case Phase::Refused:
            if (now < eventAt_)
                return;
            failure_ = refusalCode_;
            freeAt_ = eventAt_;
            phase_ = Phase::Idle;
            continue;
        case Phase::Working: {
            if (now < eventAt_)
                return;
            uint32_t code = takeFault(McuFault::Fail) ? faultCode_ : execute(current_);
            status_ = (current_ & 0xFF) << 8 | (code ? reg::kMcuFailedBit : 0);
            failure_ = code;
            ++done_;
            freeAt_ = eventAt_;
            phase_ = Phase::Idle;
            continue;
        }
        }
    }
}

void Mcu::setFault(McuFault fault, uint32_t code, unsigned commands)
{
    fault_ = fault;
    faultCode_ = code ? code : reg::kFailInjected;  // a code of 0 would report success
    faultCommands_ = commands;
}

bool Mcu::takeFault(McuFault kind)
{
    if (fault_ != kind)
        return false;
    if (faultCommands_ > 0 && --faultCommands_ == 0)
        fault_ = McuFault::None;
    return true;
}

int64_t Mcu::duration(uint32_t command) const
{
    switch (command & 0xFF) {
    case reg::kCmdReadPage: return timing_.pageReadNs;
    case reg::kCmdWritePage: return timing_.pageWriteNs;
    default: {
        uint32_t n = std::min<uint32_t>(command >> 16, (reg::kExchangeBytes - 4) / 8);
        return timing_.listBaseNs + int64_t(n) * timing_.listEntryNs;
    }
    }
}

uint32_t Mcu::execute(uint32_t command)
{
    const uint32_t page = (command >> 8) & 0xFFFF;
    switch (command & 0xFF) {
    case reg::kCmdReadPage:
        if (page >= links_.flash->pageCount())
            return reg::kFailPageOutOfRange;
        std::memcpy(links_.exchange, links_.flash->page(page), kPageBytes);
        return 0;
    case reg::kCmdWritePage:
        if (page >= links_.flash->pageCount())
            return reg::kFailPageOutOfRange;
        return links_.flash->writePage(page, links_.exchange);
    default:
        return applyList(command);
    }
}

bool Mcu::listMayWrite(uint32_t offset)
{
    if (offset % 4 || offset >= reg::kUserBarBytes)
        return false;
    if (offset >= reg::kExchange && offset < reg::kExchange + reg::kExchangeBytes)
        return false;  // the list itself
    if (offset >= reg::kMcu && offset < reg::kMcu + reg::kMcuClockControl)
        return false;  // the command registers
    return true;
}

// The list sits at the start of the exchange memory: N entries of {u32
// offset, u32 value}, then the terminator.
uint32_t Mcu::applyList(uint32_t command)
{
    if (((command >> 8) & 0xFF) != reg::kListFormat)
        return reg::kFailListFormat;
    const uint32_t n = command >> 16;
    if (size_t(n) * 8 + 4 > reg::kExchangeBytes)
        return reg::kFailListTooLong;
    return replay(links_.exchange, n);
}

// A list is checked whole before the first write, so a bad one changes nothing.
uint32_t Mcu::replay(const uint8_t* entries, uint32_t n)
{
    if (le32(entries + 8 * n) != reg::kListTerminator)
        return reg::kFailListTerminator;
    for (uint32_t i = 0; i < n; ++i)
        if (!listMayWrite(le32(entries + 8 * i)))
            return reg::kFailListEntry;
    for (uint32_t i = 0; i < n; ++i)
        links_.writeRegister(le32(entries + 8 * i), le32(entries + 8 * i + 4));
    return 0;
}

void Mcu::powerOn()
{
    const uint8_t* record = links_.flash->page(kProductionPage) + 16;
    const uint32_t n = le32(record + 8);
    if ((le32(record) & 0xFF) == 2 && n <= (kPageBytes - 16 - 12 - 4) / 8)
        replay(record + 12, n);
}

}  // namespace sim
