// A card's lifetime, what update() reads into it, and its identity.
#include <cstdio>
#include <cstring>
#include <numeric>

#include "card_query.h"
#include "quillane/card.h"
#include "quillane/conversions.h"

namespace Ostrel {

using namespace Enum;
using detail::CommandReply;
using detail::query;

namespace {

// Owns a card's device handle and keeps what fill() reads through it: the serial text, the channel
// lists and the GPIO counts. The serial and the channel amounts are answered from these fields,
// while the PCI identity, model, options, hardware units and bus number are requested from the
// card on each call. The model code, cut from the PCI subsystem identifier, selects the channel
// counts, so fill() has to run before the amounts mean anything. Moves hand the handle over and
// leave the source with INVALID_HANDLE_VALUE, which closeHandle() skips.
struct ChannelCounts {
    uint32_t analog, aes, madi;
};

// Channels of each model, the same count in each direction.
ChannelCounts channelsOf(OstrelModelId_ model)
{
    // A model without a case here gets empty channel lists, so a new enumerator needs its own
    // line.
    switch (model) {
    case OSTREL_MADI: return {0, 0, 64};
    case OSTREL_K1: return {2, 2, 0};
    case OSTREL_K2: return {0, 4, 0};
    case OSTREL_K3: return {4, 4, 0};
    case OSTREL_K4: return {0, 8, 0};
    case OSTREL_K5: return {8, 8, 0};
    default: return {0, 0, 0};  // the loopback model and unknown ones
    }
}

// Gives count consecutive numbers from first: numbered(4, 4) is 4, 5, 6, 7, and a count of 0 gives
// an empty list.
std::vector<uint32_t> numbered(uint32_t first, uint32_t count)
{
    std::vector<uint32_t> v(count);
    std::iota(v.begin(), v.end(), first);
    return v;
}

}  // namespace

Card::Card(uint64_t index, void* handle) : index_(index), handle_(handle) {}

Card::Card(Card&& other) noexcept
    : index_(other.index_),
      handle_(other.handle_),
      serial_(std::move(other.serial_)),
      analogInputs_(std::move(other.analogInputs_)),
      analogOutputs_(std::move(other.analogOutputs_)),
      aesInputs_(std::move(other.aesInputs_)),
      aesOutputs_(std::move(other.aesOutputs_)),
      madiInputs_(std::move(other.madiInputs_)),
      madiOutputs_(std::move(other.madiOutputs_)),
      gpiAmount_(other.gpiAmount_),
      gpoAmount_(other.gpoAmount_)
{
    // Otherwise the source's destructor would close the handle this card now holds.
    other.handle_ = INVALID_HANDLE_VALUE;
}

Card& Card::operator=(Card&& other) noexcept
{
    if (this != &other) {
        // The old handle must be closed before it is overwritten; in a self-assignment this would
        // close the handle being kept, hence the test above.
        closeHandle();
        index_ = other.index_;
        handle_ = other.handle_;
        other.handle_ = INVALID_HANDLE_VALUE;
        serial_ = std::move(other.serial_);
        analogInputs_ = std::move(other.analogInputs_);
        analogOutputs_ = std::move(other.analogOutputs_);
        aesInputs_ = std::move(other.aesInputs_);
        aesOutputs_ = std::move(other.aesOutputs_);
        madiInputs_ = std::move(other.madiInputs_);
        madiOutputs_ = std::move(other.madiOutputs_);
        gpiAmount_ = other.gpiAmount_;
        gpoAmount_ = other.gpoAmount_;
    }
    return *this;
}

Card::~Card() { closeHandle(); }

void Card::closeHandle()
{
    if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr)
        CloseHandle(handle_);
    // Makes a second call do nothing, so the handle is closed once.
    handle_ = INVALID_HANDLE_VALUE;
}

void Card::fill()
{
    CommandReply reply;
    serial_.clear();  // stays empty when the read fails: a number prints at least one digit
    if (query(handle_, ostrel::CmdGetSerialNumber, reply) == Success) {
        // The serial's text buffer holds 12 characters and the zero.
        char text[13];
        std::snprintf(text, sizeof text, "%lld", (long long)reply.u64(8));
        serial_ = text;
    }

    ChannelCounts c = channelsOf(getModelCode());
    analogInputs_ = analogOutputs_ = numbered(0, c.analog);
    // AES numbers continue after the analog ones: OSTREL_K3 has analog 0 to 3 and AES 4 to 7.
    aesInputs_ = aesOutputs_ = numbered(c.analog, c.aes);
    madiInputs_ = madiOutputs_ = numbered(0, c.madi);

    // Zeroed first, so a failed request leaves 0 rather than a count from an earlier run.
    gpiAmount_ = gpoAmount_ = 0;
    if (query(handle_, ostrel::CmdGetGpioAmount, reply) == Success)
        gpiAmount_ = reply.u32(8);
    if (query(handle_, ostrel::CmdGetGpioAmount, reply) == Success)
        gpoAmount_ = reply.u32(12);
}

uint64_t Card::getCardIndex() const { return index_; }

OstrelErrorCode_ Card::getSerialNumber(char* dst, size_t len) const
{
    if (!dst)
        return InvalidParameter;
    // The serial could not be read when the card was listed: an empty text
    // would pass for a card without a serial number.
    if (serial_.empty())
        return IoctlFailed;
    // Room for the terminating zero too, which is copied with the text.
    if (len <= serial_.size())
        return InvalidParameter;
    // A 12-character serial gets here only with len 13 or more, which these 13 bytes need.
    std::memcpy(dst, serial_.c_str(), serial_.size() + 1);
    return Success;
}

OstrelErrorCode_ Card::getPciDesc(pciDesc_* pci) const
{
    if (!pci)
        return InvalidParameter;
    CommandReply reply;
    // Pairs each command with the field it fills. The subsystem identifier comes last, so a
    // failure at any step leaves it unwritten, which getModelCode() relies on.
    const struct {
        ostrel::CommandCode command;
        uint16_t pciDesc_::*field;
    } steps[] = {
        {ostrel::CmdGetPciVendorId, &pciDesc_::vendorId},
        {ostrel::CmdGetPciDeviceId, &pciDesc_::deviceId},
        {ostrel::CmdGetPciSubVendorId, &pciDesc_::subVendorId},
        {ostrel::CmdGetPciSubSystemId, &pciDesc_::subSystemId},
    };
    for (const auto& step : steps) {
        if (query(handle_, step.command, reply) != Success)
            return IoctlFailed;
        pci->*step.field = reply.u16(8);
    }
    return Success;
}

OstrelModelId_ Card::getModelCode() const
{
    pciDesc_ pci{};
    (void)getPciDesc(&pci);  // a failed read leaves the zeroed record: model 0
    // Bits 5 to 10 hold the model: 0x0040 >> 5 is 2, OSTREL_K1. The mask allows values up to 63,
    // so callers must expect codes without an enumerator.
    return OstrelModelId_((pci.subSystemId >> 5) & 0x3F);
}

const char* Card::getModelName() const { return convertModelCodeToName(getModelCode()); }

OstrelErrorCode_ Card::getOptions(unsigned long* options) const
{
    return detail::queryValue(handle_, ostrel::CmdGetOptions, options);
}

bool Card::isMIC() const
{
    unsigned long options = 0;
    // Bit 0 of the options decides; a failed request counts as false.
    return getOptions(&options) == Success && (options & 1) != 0;
}

OstrelErrorCode_ Card::getCardHwUnitsDesc(CardHwUnitsDesc_* units) const
{
    // Seven 32-bit versions follow each other in bytes 8 to 35, then the boot flag in byte 36.
    return detail::queryInto(handle_, ostrel::CmdGetHwUnits, units, [](const CommandReply& r, CardHwUnitsDesc_& u) {
        u.designUnit = r.u32(8);
        u.controlUnit = r.u32(12);
        u.mixerUnit = r.u32(16);
        u.ampliInUnit = r.u32(20);
        u.ampliOutUnit = r.u32(24);
        u.procUnit = r.u32(28);
        u.fpgaBuild = r.u32(32);
        u.factoryBoot = r.u8(36) != 0;
    });
}

OstrelErrorCode_ Card::getBusNumber(unsigned long* bus) const
{
    return detail::queryValue(handle_, ostrel::CmdGetBusNumber, bus);
}

size_t Card::getGlobalInputAmount() const { return analogInputs_.size() + aesInputs_.size() + madiInputs_.size(); }
size_t Card::getGlobalOutputAmount() const { return analogOutputs_.size() + aesOutputs_.size() + madiOutputs_.size(); }
size_t Card::getAnalogInputAmount() const { return analogInputs_.size(); }
size_t Card::getAnalogOutputAmount() const { return analogOutputs_.size(); }
size_t Card::getAesInputAmount() const { return aesInputs_.size(); }
size_t Card::getAesOutputAmount() const { return aesOutputs_.size(); }
size_t Card::getMadiInputAmount() const { return madiInputs_.size(); }
size_t Card::getMadiOutputAmount() const { return madiOutputs_.size(); }

}  // namespace Ostrel
