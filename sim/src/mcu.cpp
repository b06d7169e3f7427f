/*
 * Runs the host's commands as a state machine on simulated time. A command word is latched,
 * acknowledged or refused after a delay, and carried out when its working time ends; update()
 * makes every transition due by the given time, counting each from the previous deadline and not
 * from the moment of the call. Register lists, from a command or from the start-up record in
 * flash, share one checker and writer. reset() has to precede powerOn(), since it would overwrite
 * what the record sets.
 */
#include "mcu.h"

#include <algorithm>
#include <cstring>

#include "clock_state.h"
#include "flash.h"
#include "le_bytes.h"
#include "sim/registers.h"

namespace sim {
namespace {

bool knownCommand(uint32_t word)
{
    uint32_t b = word & reg::kCmdByteBits;
    return b == reg::kCmdWritePage || b == reg::kCmdReadPage || b == reg::kCmdApplyList;
}

}  // namespace

const Mcu::Info Mcu::kRegisters[] = {
    {.name = "version", .offset = reg::kMcuVersion, .reset = reg::kMcuVersionValue},
    // The host clears the status before each command; the firmware writes its answers.
    {.name = "command status", .offset = reg::kMcuStatus, .writable = 0xFFFFFFFF},
    {.name = "failure code", .offset = reg::kMcuFailure},
    {.name = "command", .offset = reg::kMcuCommand, .writable = 0xFFFFFFFF, .afterWrite = &Mcu::commandWritten},
    {.name = "clock control", .offset = reg::kMcuClockControl, .reset = reg::kMcuClockControlReset,
     .writable = 0xFFFFFFFF, .afterWrite = &Mcu::clockControlWritten},
    {.name = "priorities", .offset = reg::kMcuPriorities, .reset = reg::kMcuPrioritiesReset,
     .writable = reg::kMcuPrioritiesBits, .afterWrite = &Mcu::prioritiesWritten},
    {.name = "running clock", .offset = reg::kMcuClock, .value = &Mcu::runningClock},
    {.name = "commands finished", .offset = reg::kMcuCommandsDone, .value = &Mcu::commandsFinished},
};

Mcu::Mcu(const Links& links) : links_(links), regs_(*this, kRegisters, reg::kBlockBytes) {}

void Mcu::reset(int64_t now)
{
    // The table values must be in place before the clock gets them below. doneTotal_, the timing
    // and a pending fault are left alone and outlive a power cycle.
    regs_.reset();
    powerOnNs_ = now;
    now_ = now;
    done_ = 0;
    phase_ = Phase::Idle;
    latched_.reset();
    current_ = 0;
    eventAt_ = 0;
    freeAt_ = now;
    refusalCode_ = 0;
    links_.clock->setControl(regs_.at(reg::kMcuClockControl));
    links_.clock->setPriorities(regs_.at(reg::kMcuPriorities));
}

uint32_t Mcu::peek(uint32_t offset, int64_t now) const
{
    now_ = now;
    return regs_.peek(offset);
}

void Mcu::write(uint32_t offset, uint32_t value, int64_t now)
{
    // The firmware catches up before the host's status or command word lands
    // (a register list, written while the firmware works, never reaches them).
    if (offset == reg::kMcuStatus || offset == reg::kMcuCommand)
        update(now);
    // commandWritten() stamps the latch with now_, so it has to be set before the register write
    // runs its handler.
    now_ = now;
    regs_.write(offset, value);
}

// The 32-bit microsecond count wraps after about 71.6 minutes.
uint32_t Mcu::runningClock(unsigned, uint32_t) const { return uint32_t((now_ - powerOnNs_) / 1000); }  // µs

void Mcu::commandWritten(unsigned, uint32_t, uint32_t written)
{
    failure() = 0;  // a new command starts with no failure code
    // There is one slot: a word written while an earlier one still waits replaces it.
    latched_ = Latched{written, now_};
    update(now_);
}

void Mcu::clockControlWritten(unsigned, uint32_t, uint32_t)
{
    links_.clock->setControl(regs_.at(reg::kMcuClockControl));
}

void Mcu::prioritiesWritten(unsigned, uint32_t, uint32_t)
{
    links_.clock->setPriorities(regs_.at(reg::kMcuPriorities));
}

void Mcu::update(int64_t now)
{
    for (;;) {
        switch (phase_) {
        case Phase::Idle:
            if (!latched_)
                return;
            current_ = latched_->word;
            // A command that waited starts when the previous one ended: written at 100 with
            // freeAt_ at 500 and an acknowledge time of 20, it is due at 520, however late the
            // poll.
            eventAt_ = std::max(latched_->at, freeAt_) + timing_.acknowledgeNs;
            latched_.reset();
            // A silent fault drops the command: the phase stays Idle and the status is left as it
            // is, so the host gets no answer.
            if (!takeFault(McuFault::Silent))
                phase_ = Phase::Acknowledging;
            continue;
        case Phase::Acknowledging: {
            if (now < eventAt_)
                return;
            bool known = knownCommand(current_);
            // An unknown word short-circuits this test and does not use up a refusal fault. The
            // refused status appears first, its code only refusalCodeNs later.
            if (!known || takeFault(McuFault::Refuse)) {
                status() = reg::kMcuRefused;
                refusalCode_ = known ? faultCode_ : reg::kFailUnknownCommand;
                eventAt_ += timing_.refusalCodeNs;
                phase_ = Phase::Refused;
            } else {
                status() = (current_ & reg::kCmdByteBits) << reg::kCmdStatusShift | reg::kMcuBusyBit;
                eventAt_ += duration(current_);
                phase_ = Phase::Working;
            }
            continue;
        }
        case Phase::Refused:
            if (now < eventAt_)
                return;
            failure() = refusalCode_;
            freeAt_ = eventAt_;
            phase_ = Phase::Idle;
            continue;
        case Phase::Working: {
            if (now < eventAt_)
                return;
            // The work is done in one go at the end of its time, so a page write or list uses the
            // exchange memory as it stands then. A failure fault takes the place of the work, and
            // execute() is not called.
            uint32_t code = takeFault(McuFault::Fail) ? faultCode_ : execute(current_);
            status() = (current_ & reg::kCmdByteBits) << reg::kCmdStatusShift | (code ? reg::kMcuFailedBit : 0);
            failure() = code;
            // Failed commands count too; refused and silently dropped ones do not.
            ++done_;
            ++doneTotal_;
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
    // A count of 0 keeps the fault in force until setFault() changes it; a count of 2 hits two
    // matching commands, the second clearing the fault.
    if (faultCommands_ > 0 && --faultCommands_ == 0)
        fault_ = McuFault::None;
    return true;
}

int64_t Mcu::duration(uint32_t command) const
{
    switch (command & reg::kCmdByteBits) {
    case reg::kCmdReadPage: return timing_.pageReadNs;
    case reg::kCmdWritePage: return timing_.pageWriteNs;
    default: {
        // applyList() rejects an excessive count only after this time has passed, so the cap
        // charges it as the longest list that fits: with 8 KB, (8192 - 4) / 8 = 1023 entries.
        uint32_t n = std::min<uint32_t>(command >> reg::kListCountShift, (reg::kExchangeBytes - 4) / 8);
        return timing_.listBaseNs + int64_t(n) * timing_.listEntryNs;
    }
    }
}

uint32_t Mcu::execute(uint32_t command)
{
    const uint32_t page = (command >> reg::kCmdPageShift) & reg::kCmdPageBits;
    switch (command & reg::kCmdByteBits) {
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
    // A list that wrote the command word would re-enter update() while it is still being carried
    // out.
    if (offset >= reg::kMcu && offset < reg::kMcu + reg::kMcuClockControl)
        return false;  // the command registers
    return true;
}

// The list sits at the start of the exchange memory: N entries of {u32
// offset, u32 value}, then the terminator.
uint32_t Mcu::applyList(uint32_t command)
{
    if (((command >> reg::kListFormatShift) & 0xFF) != reg::kListFormat)
        return reg::kFailListFormat;
    const uint32_t n = command >> reg::kListCountShift;
    if (size_t(n) * 8 + 4 > reg::kExchangeBytes)
        return reg::kFailListTooLong;
    return replay(links_.exchange, n);
}

// A list is checked whole before the first write, so a bad one changes nothing.
uint32_t Mcu::replay(const uint8_t* entries, uint32_t n)
{
    // With n = 2 the entries fill bytes 0 to 15 and the terminator is read at 16. Callers must
    // have bounded n beforehand.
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
    const uint8_t* record = links_.flash->page(kProductionPage) + reg::kStartupRecordOffset;
    const uint32_t n = le32(record + reg::kStartupRecordCount);
    // The count is checked before replay() reads that far. Its result is dropped, so a bad record
    // simply leaves the reset values.
    if ((le32(record) & 0xFF) == reg::kStartupRecordFormat && n <= reg::kStartupRecordMaxEntries)
        replay(record + reg::kStartupRecordEntries, n);
}

}  // namespace sim
