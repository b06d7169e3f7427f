// The card object: one state object holding every block, the routing of the
// two BARs, the sample clock (stepped by tests, or following the layer's
// clock in the machine) and the world and fault controls. One mutex guards
// all of it; the register handlers, the clock thread and the controls all
// take it. The resources are made in the constructor and released in the
// destructor in mirror order; reset() alone sets the power-on state.
//
// The card is lazy: the sample clock is a count computed from the elapsed
// time, and the signal path runs over the frames that elapsed only when
// something can see them (a register access, a control, a running ring or a
// tap). The clock thread sleeps while no ring runs and nothing is tapped.
#include "sim/card.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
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
#include "nthost/scheduling.h"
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
        settle();
        return access(bar, offset, nullptr, true);
    }
    void hostWrite(Bar bar, uint32_t offset, uint32_t value)
    {
        std::lock_guard<std::mutex> g(lock);
        settle();
        access(bar, offset, &value, true);
        wakeIfNeeded();  // Run may have risen
    }

    // One register access with the lock held. value null: a read; sideEffects
    // false: a peek.
    uint32_t access(Bar bar, uint32_t offset, const uint32_t* value, bool sideEffects);
    // mcuUpdate false: a write of the microcontroller's own register list,
    // made while it is working
    uint32_t userAccess(uint32_t offset, const uint32_t* value, bool sideEffects, bool mcuUpdate = true);
    // ---- the lazy sample clock, all with the lock held ----
    // A ring moves frames or an output is tapped: the frames must be
    // computed as they elapse.
    bool needsFrames() const { return xdma.busy() || model->tapping(); }
    // Counts the frames the layer's clock says elapsed (real-time mode).
    void syncClock();
    // Runs the frames counted but not yet computed through the engines and
    // the signal path.
    void compute();
    // Brings the card up to the present. Computing takes time of its own:
    // the frames that elapse meanwhile are computed too, so that an access
    // sees the card as of its own moment, not as of the catch-up's start
    // (a meter read just after a sample counter read that caught up a long
    // stretch would otherwise find the catch-up's duration in its window).
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            syncClock();
            if (frames == computedFrames)
                return;
            compute();
        }
    }
    void wakeIfNeeded()
    {
        if (realTime && needsFrames())
            wake.notify_one();
    }
    void tick();
    void realTimeLoop();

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

    uint64_t computedFrames = 0;  // of `frames`, run through the path since power-on
    uint64_t framesComputed = 0;  // all time: frames the signal path computed
    bool realTime = false;        // `frames` follows the layer's clock
    int64_t clockNs = 0;          // layer time up to which `frames` counts
    double clockCarry = 0.0;      // fraction of a frame not yet counted

    std::thread clockThread;
    std::condition_variable wake;  // a ring started, or the thread must end
    bool clockRunning = false;
    // The clock thread's messages wait until it lets go of the lock: the
    // interrupt routine they start reads the card's registers at once.
    bool deferMessages = false;
    std::vector<uint32_t> deferred;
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
               if (deferMessages)
                   deferred.push_back(message);
               else if (bus)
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
    computedFrames = 0;
    clockNs = nthost::clock::nowNs();
    clockCarry = 0.0;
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
    const size_t bytes = playback.size() * sizeof(int32_t);
    if (bytes == 0)
        return;
    ++framesComputed;
    xdma.pullPlayback(reinterpret_cast<uint8_t*>(playback.data()), bytes);
    model->process(playback.data(), recording.data(), clock.rateHz());
    if (!xdma.pushRecording(reinterpret_cast<const uint8_t*>(recording.data()), bytes) && xdma.recordingRuns())
        ++c2hDropped;
}

// In real time the count follows the layer's clock at the current rate
// (a rate change takes effect at the access that makes it, which settles
// the frames before it at the old rate). While a ring runs, a gap of more
// than 100 ms is a stall of the host, not time the card lived through: the
// card does not catch up beyond 100 ms.
void Card::Impl::syncClock()
{
    if (!realTime)
        return;
    const int64_t now = nthost::clock::nowNs();
    const uint32_t rate = clock.rateHz();
    double due = double(now - clockNs) * rate / 1e9 + clockCarry;
    clockNs = now;
    if (due < 0)
        due = 0;
    if (needsFrames() && due > rate / 10.0)
        due = rate / 10.0;
    const uint64_t n = uint64_t(due);
    clockCarry = due - double(n);
    if (!removed)
        frames += n;
}

// Frames that no ring moves and no tap records are computed when something
// can see them. A stretch of more than kExactFrames of them (a long idle
// time) is computed in its last kExactFrames only: the generators jump over
// the rest and the meters count them at the average of the computed ones,
// so that a window that spans the idle time reads the level of a steady
// signal and the register read that settles it stays short.
void Card::Impl::compute()
{
    constexpr uint64_t kExactFrames = 48000;
    if (removed || model->channels() == 0) {
        computedFrames = frames;
        return;
    }
    uint64_t pending = frames - computedFrames;
    if (pending == 0)
        return;
    if (!needsFrames() && model->silent()) {
        // Silence in, silence out: the frames are counted, not computed.
        if (xdma.recordingRuns())
            c2hDropped += pending;
        computedFrames = frames;
        return;
    }
    uint64_t skipped = 0;
    if (!needsFrames() && pending > kExactFrames) {
        skipped = pending - kExactFrames;
        model->skip(skipped, clock.rateHz());
        if (xdma.recordingRuns())
            c2hDropped += skipped;  // no engine is busy: every frame would be dropped
        pending = kExactFrames;
    }
    for (uint64_t i = 0; i < pending; ++i)
        tick();
    if (skipped)
        model->skipDone(skipped, pending);
    computedFrames = frames;
}

// The machine's clock: asleep while no ring runs and nothing is tapped;
// otherwise it wakes when the next descriptor is due to finish (at least
// every millisecond, at most every 20 microseconds), so that rings complete
// their descriptors and raise their interrupts in time, as the hardware's
// clock would. It runs as the machine's device thread (real time when the
// machine has it; startRealTime places it).
void Card::Impl::realTimeLoop()
{
    std::vector<uint32_t> messages;
    std::unique_lock<std::mutex> g(lock);
    while (clockRunning) {
        if (!needsFrames()) {
            wake.wait(g);
            continue;
        }
        const uint64_t frames = xdma.framesToNextFinish(playback.size() * sizeof(int32_t));
        const uint32_t rate = clock.rateHz();
        int64_t ns = frames && rate ? int64_t((double(frames) - clockCarry) * 1e9 / rate) : 1'000'000;
        ns = std::clamp<int64_t>(ns, 20'000, 1'000'000);
        wake.wait_for(g, std::chrono::nanoseconds(ns));
        if (!clockRunning)
            break;
        deferMessages = true;
        settle();
        deferMessages = false;
        if (deferred.empty())
            continue;
        messages.swap(deferred);
        g.unlock();
        for (uint32_t m : messages)
            bus->signalMessage(m);
        messages.clear();
        g.lock();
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
    impl_->settle();  // a tap gets the frames before the power cycle
    impl_->reset();
}

// The frames are counted at once and computed when something can see them;
// while a ring runs or an output is tapped, that is now.
void Card::advance(uint32_t frames)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->syncClock();  // stepping is not looking: nothing is computed for it
    if (impl_->removed)
        return;
    impl_->frames += frames;
    if (impl_->needsFrames())
        impl_->compute();
}

void Card::startRealTime()
{
    std::lock_guard<std::mutex> g(impl_->lock);
    if (impl_->clockRunning)
        return;
    impl_->settle();
    impl_->realTime = true;
    impl_->clockNs = nthost::clock::nowNs();
    impl_->clockCarry = 0.0;
    impl_->clockRunning = true;
    impl_->clockThread = nthost::scheduling::startThread(nthost::scheduling::Role::Device,
                                                         impl_->bus ? impl_->bus->pdo() : nullptr,
                                                         [this] { impl_->realTimeLoop(); });
}

void Card::stopRealTime()
{
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        if (!impl_->clockRunning)
            return;
        impl_->settle();
        impl_->realTime = false;
        impl_->clockRunning = false;
        impl_->wake.notify_one();
    }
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
    impl_->settle();
    impl_->clock.setSyncInput(unsigned(input), signal);
}

void Card::overrideSyncStatus(SyncInput input, std::optional<uint32_t> raw)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->settle();
    impl_->clock.overrideSyncStatus(unsigned(input), raw);
}

bool Card::setInput(unsigned index, const InputSignal& signal)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->settle();
    return impl_->model->setInput(index, signal);
}

bool Card::tapOutput(unsigned index, const std::string& path)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->settle();
    const bool ok = impl_->model->tapOutput(index, path);
    impl_->wakeIfNeeded();
    return ok;
}

Frame Card::lastFrame() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->settle();
    return impl_->model->lastFrame();
}

CardStats Card::stats() const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->syncClock();  // counts only: stats() computes nothing
    CardStats s;
    s.frames = impl_->frames;
    s.messagesSent = impl_->xdma.messagesSent();
    s.h2cDescriptors = impl_->xdma.descriptorsDone(DmaDirection::H2C);
    s.c2hDescriptors = impl_->xdma.descriptorsDone(DmaDirection::C2H);
    s.c2hFramesDropped = impl_->c2hDropped;
    // Frames not computed yet, with Run set and no engine busy, are dropped
    // whenever they are computed.
    if (impl_->xdma.recordingRuns() && !impl_->xdma.busy() && !impl_->removed && impl_->model->channels())
        s.c2hFramesDropped += impl_->frames - impl_->computedFrames;
    s.framesComputed = impl_->framesComputed;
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
    impl_->settle();
    impl_->xdma.inject(fault);
}

void Card::setXdmaError(DmaDirection direction, uint32_t statusBits)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->settle();
    impl_->xdma.setError(direction, statusBits);
}

uint32_t Card::xdmaError(DmaDirection direction) const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->xdma.error(direction);
}

void Card::holdInterrupts(bool hold)
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->settle();
    impl_->xdma.holdInterrupts(hold);
}

void Card::surpriseRemove()
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->settle();
    impl_->removed = true;
}

bool Card::removed() const { return impl_->removed; }

uint32_t Card::read(Bar bar, uint32_t offset) { return impl_->hostRead(bar, offset); }
void Card::write(Bar bar, uint32_t offset, uint32_t value) { impl_->hostWrite(bar, offset, value); }

uint32_t Card::peek(Bar bar, uint32_t offset) const
{
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->settle();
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
