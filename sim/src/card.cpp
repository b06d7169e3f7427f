// The card object: one state object holding every block, the routing of the
// two BARs, the sample clock (stepped by tests, or a real-time thread in the
// machine) and the world and fault controls. One mutex guards all of it; the
// register handlers, the clock thread and the controls all take it. The
// resources are made in the constructor and released in the destructor in
// mirror order; reset() alone sets the power-on state.
#include "sim/card.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "card_log.h"
#include "clock_state.h"
#include "config_space.h"
#include "flash.h"
#include "mcu.h"
#include "model.h"
#include "nthost/clock.h"
#include "sim/registers.h"
#include "xdma.h"

static_assert(std::endian::native == std::endian::little, "DMA frames are copied as host words");

namespace sim {
namespace {

uint64_t defaultSerial(const CardConfig& c)
{
    // Distinct per bus and slot in the last five digits, which the manager
    // shows as the card's short serial.
    return 231800000000ull + (c.busNumber % 100) * 1000 + c.slot % 1000;
}

std::unique_ptr<Model> makeModel(unsigned code, const CardCore& core)
{
    switch (code) {
    case 2: return makeK1(core);
    case 0:
    case 1: return makeMadi(core);
    default: return makeIdentityOnly();
    }
}

bool inRange(uint32_t offset, uint32_t base, uint32_t length) { return offset >= base && offset < base + length; }

}  // namespace

struct Card::Impl {
    class BarHandler final : public nthost::DeviceMemory {
    public:
        BarHandler(Impl& impl, Bar bar) : impl_(impl), bar_(bar) {}
        uint32_t read32(uint64_t offset) override { return impl_.hostRead(bar_, uint32_t(offset)); }
        void write32(uint64_t offset, uint32_t value) override { impl_.hostWrite(bar_, uint32_t(offset), value); }

    private:
        Impl& impl_;
        Bar bar_;
    };

    Impl(const CardConfig& c, LogSink sink);
    ~Impl();

    void reset();

    uint32_t hostRead(Bar bar, uint32_t offset)
    {
        std::lock_guard<std::mutex> g(lock);
        return access(bar, offset, nullptr, true);
    }
    void hostWrite(Bar bar, uint32_t offset, uint32_t value)
    {
        std::lock_guard<std::mutex> g(lock);
        access(bar, offset, &value, true);
    }

    // One register access with the lock held. value null: a read; sideEffects
    // false: a peek.
    uint32_t access(Bar bar, uint32_t offset, const uint32_t* value, bool sideEffects);
    // mcuUpdate false: a write of the microcontroller's own register list,
    // made while it is working
    uint32_t userAccess(uint32_t offset, const uint32_t* value, bool sideEffects, bool mcuUpdate = true);
    void tick();
    void realTimeLoop(int64_t startNs);

    CardConfig config;
    CardLog log;
    std::mutex lock;
    std::atomic<bool> removed{false};
    ConfigSpace configSpace;
    ClockState clock;
    uint64_t frames = 0;
    std::array<uint8_t, reg::kExchangeBytes> exchange{};
    Flash flash;
    Mcu mcu;
    CardCore core;
    std::unique_ptr<Model> model;
    Xdma xdma;
    std::unique_ptr<nthost::BusDevice> bus;
    BarHandler userHandler{*this, Bar::User};
    BarHandler xdmaHandler{*this, Bar::Xdma};

    uint64_t bar[2] = {0, 0};                  // physical bases the bus assigned
    std::vector<int32_t> playback, recording;  // one DMA frame each way
    uint64_t c2hDropped = 0;

    std::thread clockThread;
    std::atomic<bool> clockRunning{false};
};

Card::Impl::Impl(const CardConfig& c, LogSink sink)
    : config(c),
      log(std::move(sink), c.busNumber, c.slot),
      configSpace(config, removed),
      flash(c.flashPath, c.flashBytes,
            FactoryData{(c.serialNumber ? c.serialNumber : defaultSerial(c)) & 0xFFFFFFFFFFull, c.productionByteA,
                        c.productionByteB},
            log),
      mcu(Mcu::Links{exchange.data(), &flash, &clock,
                     [this](uint32_t offset, uint32_t value) { userAccess(offset, &value, true, false); }}),
      core{clock, frames, config},
      model(makeModel(c.modelCode, core)),
      xdma(XdmaLink{c.payloadCode, c.readRequestCode, 1},
           [this](uint32_t message) {
               if (bus)
                   bus->signalMessage(message);
           },
           log)
{
    playback.resize(model->channels());
    recording.resize(model->channels());

    // The bus assigns the BARs' addresses (physicalBase 0: the bus's choice).
    nthost::BusDeviceConfig bc;
    bc.config = &configSpace;
    bc.busNumber = c.busNumber;
    bc.deviceNumber = 0;
    bc.functionNumber = 0;
    bc.uiNumber = c.slot;
    bc.bars = {{0, reg::kUserBarBytes}, {0, reg::kXdmaBarBytes}};
    bc.messageCount = 1;
    bus = std::make_unique<nthost::BusDevice>(bc);
    bar[0] = bus->config().bars[0].physicalBase;
    bar[1] = bus->config().bars[1].physicalBase;
    configSpace.setBars(uint32_t(bar[0]), uint32_t(bar[1]));
    if (bar[0] && bar[1]) {
        nthost::registerDeviceMemory(bar[0], reg::kUserBarBytes, &userHandler);
        nthost::registerDeviceMemory(bar[1], reg::kXdmaBarBytes, &xdmaHandler);
    } else {
        log.hostError("the bus has no physical space left: the card decodes no register");
    }
    reset();
}

Card::Impl::~Impl()
{
    if (bar[0] && bar[1]) {
        nthost::unregisterDeviceMemory(bar[1]);
        nthost::unregisterDeviceMemory(bar[0]);
    }
    std::lock_guard<std::mutex> g(lock);
    bus.reset();  // no message after this
}

// Power-on: the sample clock and exchange memory at zero, every block from
// its table, then the microcontroller's firmware starts (and replays the
// start-up record, which writes registers as a host would).
void Card::Impl::reset()
{
    frames = 0;
    exchange.fill(0);
    xdma.reset();
    model->reset();
    mcu.reset(nthost::clock::nowNs());
    clock.resetConfig();
    if (model->hasMicrocontroller())
        mcu.powerOn();
}

uint32_t Card::Impl::access(Bar bar, uint32_t offset, const uint32_t* value, bool sideEffects)
{
    if (removed)
        return 0xFFFFFFFF;  // surprise removal: reads all ones, writes go nowhere
    offset &= ~3u;
    if (bar == Bar::User)
        return userAccess(offset, value, sideEffects);
    if (offset >= reg::kXdmaBarBytes)
        return 0;
    if (value) {
        xdma.write(offset, *value);
        return 0;
    }
    return sideEffects ? xdma.read(offset) : xdma.peek(offset);
}

uint32_t Card::Impl::userAccess(uint32_t offset, const uint32_t* value, bool sideEffects, bool mcuUpdate)
{
    if (offset >= reg::kUserBarBytes)
        return 0;
    if (model->hasMicrocontroller()) {
        const int64_t now = nthost::clock::nowNs();
        if (mcuUpdate)
            mcu.update(now);
        if (inRange(offset, reg::kExchange, reg::kExchangeBytes)) {
            uint8_t* p = exchange.data() + (offset - reg::kExchange);
            if (value) {
                std::memcpy(p, value, 4);
                return 0;
            }
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        if (inRange(offset, reg::kMcu, reg::kBlockBytes)) {
            if (value) {
                mcu.write(offset - reg::kMcu, *value, now);
                return 0;
            }
            return mcu.peek(offset - reg::kMcu, now);
        }
    }
    if (value) {
        model->write(offset, *value);
        return 0;
    }
    return sideEffects ? model->read(offset) : model->peek(offset);
}

// One sample clock tick: one DMA frame in, one DMA frame out. The engine
// moves the frames' bytes straight into and out of the words.
void Card::Impl::tick()
{
    ++frames;
    const size_t bytes = playback.size() * sizeof(int32_t);
    if (bytes == 0)
        return;
    xdma.pullPlayback(reinterpret_cast<uint8_t*>(playback.data()), bytes);
    model->process(playback.data(), recording.data(), clock.rateHz());
    if (!xdma.pushRecording(reinterpret_cast<const uint8_t*>(recording.data()), bytes) && xdma.recordingRuns())
        ++c2hDropped;
}

// Ticks as many frames as the layer's clock says are due at the current
// rate, about every millisecond.
void Card::Impl::realTimeLoop(int64_t startNs)
{
    int64_t last = startNs;
    double carry = 0.0;
    while (clockRunning) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> g(lock);
        const int64_t now = nthost::clock::nowNs();
        const uint32_t rate = clock.rateHz();
        double due = double(now - last) * rate / 1e9 + carry;
        last = now;
        if (due > rate / 10.0)
            due = rate / 10.0;  // after a stall of over 100 ms the card does not catch up
        const uint32_t n = uint32_t(due);
        carry = due - n;
        if (removed)
            continue;
        for (uint32_t i = 0; i < n; ++i)
            tick();
    }
}

// ---- Card ----------------------------------------------------------------

Card::Card(const CardConfig& config, LogSink log) : impl_(std::make_unique<Impl>(config, std::move(log))) {}

Card::~Card() { stopRealTime(); }

nthost::BusDevice& Card::bus() { return *impl_->bus; }
const CardConfig& Card::config() const { return impl_->config; }
uint64_t Card::barBase(Bar bar) const { return impl_->bar[bar == Bar::Xdma ? 1 : 0]; }

void Card::reset()
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->reset();
}

void Card::advance(uint32_t frames)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    if (impl_->removed)
        return;
    for (uint32_t i = 0; i < frames; ++i)
        impl_->tick();
}

void Card::startRealTime()
{
    if (impl_->clockRunning.exchange(true))
        return;
    impl_->clockThread = std::thread([this, start = nthost::clock::nowNs()] { impl_->realTimeLoop(start); });
}

void Card::stopRealTime()
{
    if (!impl_->clockRunning.exchange(false))
        return;
    impl_->clockThread.join();
}

uint32_t Card::sampleRate() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->clock.rateHz();
}

unsigned Card::clockSource() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->clock.activeSource();
}

void Card::setGpi(unsigned index, bool level)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->model->setGpi(index, level);
}

bool Card::gpo(unsigned index) const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->model->gpo(index);
}

void Card::setSyncInput(SyncInput input, const SyncSignal& signal)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->clock.setSyncInput(unsigned(input), signal);
}

void Card::overrideSyncStatus(SyncInput input, std::optional<uint32_t> raw)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->clock.overrideSyncStatus(unsigned(input), raw);
}

bool Card::setInput(unsigned index, const InputSignal& signal)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->model->setInput(index, signal);
}

bool Card::tapOutput(unsigned index, const std::string& path)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->model->tapOutput(index, path);
}

Frame Card::lastFrame() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->model->lastFrame();
}

CardStats Card::stats() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    CardStats s;
    s.frames = impl_->frames;
    s.messagesSent = impl_->xdma.messagesSent();
    s.h2cDescriptors = impl_->xdma.descriptorsDone(DmaDirection::H2C);
    s.c2hDescriptors = impl_->xdma.descriptorsDone(DmaDirection::C2H);
    s.c2hFramesDropped = impl_->c2hDropped;
    s.guestErrors = impl_->log.guestErrors();
    s.mcuCommands = impl_->mcu.commandsDone();
    return s;
}

void Card::setMcuFault(McuFault fault, uint32_t failureCode, unsigned commands)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->mcu.setFault(fault, failureCode, commands);
}

void Card::setMcuTiming(const McuTiming& timing)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->mcu.setTiming(timing);
}

McuTiming Card::mcuTiming() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->mcu.timing();
}

void Card::setFlashFault(const FlashFault& fault)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->flash.setFault(fault);
}

void Card::injectDmaError(const DmaFault& fault)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->xdma.inject(fault);
}

void Card::holdInterrupts(bool hold)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->xdma.holdInterrupts(hold);
}

void Card::surpriseRemove()
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->removed = true;
}

bool Card::removed() const { return impl_->removed; }

uint32_t Card::read(Bar bar, uint32_t offset) { return impl_->hostRead(bar, offset); }
void Card::write(Bar bar, uint32_t offset, uint32_t value) { impl_->hostWrite(bar, offset, value); }

uint32_t Card::peek(Bar bar, uint32_t offset) const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->access(bar, offset, nullptr, false);
}

std::vector<uint8_t> Card::flashPage(uint32_t page) const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    if (page >= impl_->flash.pageCount())
        return {};
    const uint8_t* p = impl_->flash.page(page);
    return std::vector<uint8_t>(p, p + kPageBytes);
}

void Card::programFlashPage(uint32_t page, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    if (page >= impl_->flash.pageCount())
        return;
    std::vector<uint8_t> full(kPageBytes, reg::kFlashErased);
    std::memcpy(full.data(), bytes.data(), std::min<size_t>(bytes.size(), kPageBytes));
    impl_->flash.program(page, full.data());
}

uint32_t Card::flashPages() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->flash.pageCount();
}

}  // namespace sim
