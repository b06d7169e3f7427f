// One card: the interface ICard and its implementation Card, whose objects
// the system object owns (see system.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quillane/enums.h"
#include "quillane/export.h"
#include "quillane/records.h"

namespace Ostrel {

// Operations on one card; the order of the operations is the interface's
// slot order. Pointer arguments are tested first: a null pointer gives
// InvalidParameter before anything is sent to the card. A failed request to
// the card gives IoctlFailed unless an operation says otherwise.
class QUILLANE_API ICard {
public:
    virtual ~ICard() = default;

    virtual OstrelErrorCode_ getCardDesc(cardDesc_* desc) const = 0;
    virtual OstrelErrorCode_ getCardStatus(cardStatus_* status) const = 0;
    // Writes a bitstream file to the card's firmware area and reads each
    // chunk back. A file larger than the firmware area is refused with
    // InvalidFirmwareFile before anything is written. Blocks until done; run
    // it on a worker thread.
    virtual OstrelErrorCode_ updateFirmware(const char* path) = 0;
    virtual OstrelErrorCode_ updateProdData(prodData_ data) = 0;
    virtual OstrelErrorCode_ getCardHwUnitsDesc(CardHwUnitsDesc_* units) const = 0;
    virtual OstrelErrorCode_ getCardClockStates(CardClockStates_* states) const = 0;
    virtual uint64_t getCardIndex() const = 0;
    // Copies the serial number and its terminating zero; len must leave
    // room for both. IoctlFailed when the serial could not be read when the
    // card was listed.
    virtual OstrelErrorCode_ getSerialNumber(char* dst, size_t len) const = 0;
    virtual OstrelErrorCode_ getPciDesc(pciDesc_* pci) const = 0;
    virtual OstrelModelId_ getModelCode() const = 0;
    virtual const char* getModelName() const = 0;
    virtual OstrelErrorCode_ getOptions(unsigned long* options) const = 0;
    virtual bool isMIC() const = 0;
    virtual OstrelErrorCode_ getSamplingRate(unsigned long* rate, bool* locked) const = 0;
    virtual OstrelErrorCode_ getIntercardSyncCode(OstrelIntercardSyncCode_* code) const = 0;
    virtual const char* getIntercardSyncStatus() const = 0;
    virtual const char* getSyncSourceName(OstrelSyncSourceCode_ code) const = 0;
    virtual OstrelErrorCode_ getClockPrioritiesCode(CardClockPriorities_* priorities) const = 0;
    virtual const char* getClockPriorityName(size_t code) const = 0;
    virtual OstrelErrorCode_ getHwLatency(unsigned long* samples) const = 0;
    // Latency in milliseconds (16 samples at 48 kHz: 0.333...); 0.0 when
    // the latency or the rate cannot be read or the rate is 0.
    virtual double getHwLatencyPeriod() const = 0;
    virtual size_t getGlobalInputAmount() const = 0;
    virtual size_t getGlobalOutputAmount() const = 0;
    virtual size_t getAnalogInputAmount() const = 0;
    virtual size_t getAnalogOutputAmount() const = 0;
    virtual size_t getAesInputAmount() const = 0;
    virtual size_t getAesOutputAmount() const = 0;
    virtual size_t getMadiInputAmount() const = 0;
    virtual size_t getMadiOutputAmount() const = 0;
    virtual OstrelErrorCode_ getGpiAmount(size_t* amount) const = 0;
    virtual OstrelErrorCode_ getGpoAmount(size_t* amount) const = 0;
    virtual OstrelErrorCode_ getGpiStatus(size_t index, bool* on) const = 0;
    virtual OstrelErrorCode_ getGpoStatus(size_t index, bool* on) const = 0;
    virtual OstrelErrorCode_ setClockPriorities(CardClockPriorities_ priorities) = 0;
    virtual OstrelErrorCode_ setIntercardStatus(OstrelIntercardSyncCode_ code) = 0;
    virtual OstrelErrorCode_ setGpoStatus(size_t index, bool on) = 0;
    virtual OstrelErrorCode_ getBusNumber(unsigned long* bus) const = 0;
    virtual OstrelErrorCode_ lockSamplingRate(unsigned long hz) = 0;
    virtual OstrelErrorCode_ unlockSamplingRate() = 0;
    virtual OstrelErrorCode_ setAsrc(bool on) = 0;
    virtual OstrelErrorCode_ getAsrc(bool* on) const = 0;
    // Fills n records, one per indicator channel of the card.
    virtual OstrelErrorCode_ getChannelsIndicators(unsigned long n, card_channel_indicators_* out) const = 0;
    virtual OstrelErrorCode_ setClipThreshold(float dB) = 0;
    virtual OstrelErrorCode_ getClipThreshold(float* dB) const = 0;
    virtual OstrelErrorCode_ resetStartupConfig() = 0;
};

// A card found by the system object. It owns its device handle and closes
// it once; moving a card moves the handle. Cards are made by the system
// object's update() only.
class QUILLANE_API Card final : public ICard {
public:
    Card(uint64_t index, void* handle);
    Card(Card&& other) noexcept;
    Card& operator=(Card&& other) noexcept;
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;
    ~Card() override;

    // The device handle (a HANDLE of the platform).
    void* getHandle() const { return handle_; }

    OstrelErrorCode_ getCardDesc(cardDesc_* desc) const override;
    OstrelErrorCode_ getCardStatus(cardStatus_* status) const override;
    OstrelErrorCode_ updateFirmware(const char* path) override;
    OstrelErrorCode_ updateProdData(prodData_ data) override;
    OstrelErrorCode_ getCardHwUnitsDesc(CardHwUnitsDesc_* units) const override;
    OstrelErrorCode_ getCardClockStates(CardClockStates_* states) const override;
    uint64_t getCardIndex() const override;
    OstrelErrorCode_ getSerialNumber(char* dst, size_t len) const override;
    OstrelErrorCode_ getPciDesc(pciDesc_* pci) const override;
    OstrelModelId_ getModelCode() const override;
    const char* getModelName() const override;
    OstrelErrorCode_ getOptions(unsigned long* options) const override;
    bool isMIC() const override;
    OstrelErrorCode_ getSamplingRate(unsigned long* rate, bool* locked) const override;
    OstrelErrorCode_ getIntercardSyncCode(OstrelIntercardSyncCode_* code) const override;
    const char* getIntercardSyncStatus() const override;
    const char* getSyncSourceName(OstrelSyncSourceCode_ code) const override;
    OstrelErrorCode_ getClockPrioritiesCode(CardClockPriorities_* priorities) const override;
    const char* getClockPriorityName(size_t code) const override;
    OstrelErrorCode_ getHwLatency(unsigned long* samples) const override;
    double getHwLatencyPeriod() const override;
    size_t getGlobalInputAmount() const override;
    size_t getGlobalOutputAmount() const override;
    size_t getAnalogInputAmount() const override;
    size_t getAnalogOutputAmount() const override;
    size_t getAesInputAmount() const override;
    size_t getAesOutputAmount() const override;
    size_t getMadiInputAmount() const override;
    size_t getMadiOutputAmount() const override;
    OstrelErrorCode_ getGpiAmount(size_t* amount) const override;
    OstrelErrorCode_ getGpoAmount(size_t* amount) const override;
    OstrelErrorCode_ getGpiStatus(size_t index, bool* on) const override;
    OstrelErrorCode_ getGpoStatus(size_t index, bool* on) const override;
    OstrelErrorCode_ setClockPriorities(CardClockPriorities_ priorities) override;
    OstrelErrorCode_ setIntercardStatus(OstrelIntercardSyncCode_ code) override;
    OstrelErrorCode_ setGpoStatus(size_t index, bool on) override;
    OstrelErrorCode_ getBusNumber(unsigned long* bus) const override;
    OstrelErrorCode_ lockSamplingRate(unsigned long hz) override;
    OstrelErrorCode_ unlockSamplingRate() override;
    OstrelErrorCode_ setAsrc(bool on) override;
    OstrelErrorCode_ getAsrc(bool* on) const override;
    OstrelErrorCode_ getChannelsIndicators(unsigned long n, card_channel_indicators_* out) const override;
    OstrelErrorCode_ setClipThreshold(float dB) override;
    OstrelErrorCode_ getClipThreshold(float* dB) const override;
    OstrelErrorCode_ resetStartupConfig() override;

    // Reads the serial number, the channel lists and the GPIO counts from
    // the card; run once by update() right after the card is opened.
    void fill();

private:
    void closeHandle();

    uint64_t index_;
    void* handle_;
    std::string serial_;  // at most 12 characters
    std::vector<uint32_t> analogInputs_, analogOutputs_;
    std::vector<uint32_t> aesInputs_, aesOutputs_;
    std::vector<uint32_t> madiInputs_, madiOutputs_;
    size_t gpiAmount_ = 0;
    size_t gpoAmount_ = 0;
};

}  // namespace Ostrel
