// Commands on latency, identity, GPIO, hardware units and registers.
#include "commands.h"
#include "ostrel_card.h"

namespace {

// Bundles the two counts into one result, because the query callback of replyQuery is given a
// single pointer.
struct GpioAmount {
    ULONG inputs;
    ULONG outputs;
};

struct RegisterDump {
    // Wraps the array in a structure so that replyQuery can take it as its result type; kDumpWords
    // also bounds the loop that writes the reply.
    ULONG words[kDumpWords];
};

}  // namespace

// The cast reinterprets the unsigned argument as signed, so 0xFFFFFFFF reaches the card as -1.
OSTREL_COMMAND(cmdSetHwLatency) { return card.setHwLatency(LONG(request.arg0)); }

OSTREL_COMMAND(cmdGetHwLatency) { return replyU32(reply, card.hwLatency()); }

OSTREL_COMMAND(cmdGetGpioAmount)
{
    // The first callback fills both counts in one call to the card; the second fixes the reply
    // layout, two adjacent 32-bit words.
    return replyQuery<GpioAmount>(
        reply, [&](GpioAmount* amount) { return card.gpioAmount(&amount->inputs, &amount->outputs); },
        [](CommandReply& r, const GpioAmount& amount) {
            putU32(r, 8, amount.inputs);
            putU32(r, 12, amount.outputs);
        });
}

OSTREL_COMMAND(cmdSetGpo) { return card.setGpo(request.arg0, request.arg1); }

// The kind and index are echoed as sent.
OSTREL_COMMAND(cmdGetGpioState)
{
    // The kind is reduced to a boolean for the query, so 1 and 7 select the same pin, while the
    // reply still carries the 7. The second callback captures the request for that echo.
    return replyQuery<ULONG>(
        reply, [&](PULONG state) { return card.gpioState(request.arg0 != 0, request.arg1, state); },
        [&](CommandReply& r, ULONG state) {
            putU32(r, 8, request.arg0);
            putU32(r, 12, request.arg1);
            putU32(r, 16, state);
        });
}

OSTREL_COMMAND(cmdGetBusNumber) { return replyU32(reply, card.identity().busNumber); }
OSTREL_COMMAND(cmdGetPciDeviceId) { return replyU16(reply, card.identity().deviceId); }
OSTREL_COMMAND(cmdGetPciVendorId) { return replyU16(reply, card.identity().vendorId); }
OSTREL_COMMAND(cmdGetPciSubVendorId) { return replyU16(reply, card.identity().subsystemVendorId); }
OSTREL_COMMAND(cmdGetPciSubSystemId) { return replyU16(reply, card.identity().subsystemId); }

// The processor version is the microcontroller's, read before the card's units.
OSTREL_COMMAND(cmdGetHwUnits)
{
    return replyQuery<CardHwUnits>(
        reply,
        [&](CardHwUnits* units) {
            // The same structure goes to hwUnits next, so the version reaches the reply only if
            // that call leaves this field alone.
            units->processorVersion = card.mcu().version();
            return card.hwUnits(units);
        },
        [](CommandReply& r, const CardHwUnits& units) {
            putU32(r, 8, units.designId);
            putU32(r, 12, units.controlVersion);
            putU32(r, 16, units.mixerVersion);
            putU32(r, 20, units.ampInVersion);
            putU32(r, 24, units.ampOutVersion);
            putU32(r, 28, units.processorVersion);
            putU32(r, 32, units.fpgaBuild);
            // The last field is a single byte, so bytes 37 to 39 are not written here.
            putU8(r, 36, units.factoryImage);
        });
}

// The microcontroller's eight registers, then the card's.
OSTREL_COMMAND(cmdDumpRegisters)
{
    return replyQuery<RegisterDump>(
        reply,
        [&](RegisterDump* dump) {
            // Both calls receive the start of the array. This one fills words 0 to 7, so the
            // card's registers have to begin at word 8 or they would overwrite these.
            card.mcu().readRegisters(dump->words);
            return card.dumpRegisters(dump->words);
        },
        [](CommandReply& r, const RegisterDump& dump) {
            // Word i lands at byte 8 + 4 * i: word 0 at 8, word 7 at 36, and the first word after
            // the microcontroller's block at 40.
            for (ULONG i = 0; i < kDumpWords; ++i)
                putU32(r, 8 + 4 * i, dump.words[i]);
        });
}

OSTREL_COMMAND(cmdSetControlWord) { return card.setControlWord(request.arg0); }

OSTREL_COMMAND(cmdGetControlWord)
{
    // Without a layout callback, placing the single value is left to replyQuery.
    return replyQuery<ULONG>(reply, [&](PULONG value) { return card.controlWord(value); });
}

// The configuration is passed on as one 64-bit value built from the request's arguments.
OSTREL_COMMAND(cmdSetPortConfig) { return card.setPortConfig(requestArgsAsU64(request)); }

OSTREL_COMMAND(cmdGetPortConfig)
{
    return replyQuery<PortConfigState>(
        reply, [&](PortConfigState* state) { return card.portConfig(request.arg0, state); },
        [](CommandReply& r, const PortConfigState& state) {
            // The index takes bytes 8 to 11, and the six one-byte fields follow without gaps in
            // bytes 12 to 17.
            putU32(r, 8, state.index);
            putU8(r, 12, state.enable);
            putU8(r, 13, state.flag);
            putU8(r, 14, state.status);
            putU8(r, 15, state.fieldA);
            putU8(r, 16, state.fieldB);
            putU8(r, 17, state.low);
        });
}

OSTREL_COMMAND(cmdGetOptions) { return replyU32(reply, card.option()->options()); }
