// The Core Audio layer against a running ostrel-machine:
// - the cost of one IDeviceSpecificProperty GetValue (one
//   KSPROPERTY_AUDIO_DEV_SPECIFIC request on the calling thread);
// - with --loopback: a counter played into PLAY 1-2 and recorded back from
//   REC 1-2 through the card's mixer at the minimum device period, in real
//   time, for --seconds (default 60) at --rate (default 48000), the period
//   --multiple times the minimum (default 1); prints the period and the
//   discontinuities of the recorded counter (target 0), with what explains
//   them: the client's overruns and missed periods, and the driver's DMA
//   ring overruns (its DPC later than one ring revolution: played audio a
//   revolution old, recorded descriptors overwritten), which no client
//   sees. The machine runs its cards' clocks, interrupt routines and DPCs
//   under the real-time policy, and the two audio threads register with
//   the "Pro Audio" task, as a user's audio program does (where the system
//   gives no right to it, the figures are those of ordinary threads).
//   --verbose also prints each thread's time from one wake to the next and
//   the render thread's GetBuffer (its position request), as histograms,
//   and the first discontinuities (where, what came, what was due).
#include <sched.h>

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audioclient.h"
#include "avrt.h"
#include "devicetopology.h"
#include "endpointvolume.h"
#include "functiondiscoverykeys_devpkey.h"
#include "machine/machine_process.h"
#include "mmdeviceapi.h"
#include "win32/utf.h"

namespace {

using machine::testing::MachineProcess;

// Owns one COM reference and releases it at the end of the scope. There is no AddRef anywhere in
// it, so keep each one as a local and do not copy it: two copies would release the same reference
// twice.
template <typename T>
struct Ref {
    T* p = nullptr;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    // For calls that return an interface through a void**. It overwrites p without releasing it,
    // so use it only on a Ref that is still empty.
    void** out() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }
};

std::string nameOf(IMMDevice* d)
{
    Ref<IPropertyStore> store;
    d->OpenPropertyStore(STGM_READ, &store.p);
    PROPVARIANT v;
    PropVariantInit(&v);
    store->GetValue(PKEY_Device_FriendlyName, &v);
    // pwszVal is meaningful only for this variant type; anything else gives an empty name. The
    // conversion has to come before PropVariantClear, which frees the string.
    std::string name = v.vt == VT_LPWSTR ? win32::toUtf8(v.pwszVal) : "";
    PropVariantClear(&v);
    return name;
}

// The endpoint of that name (referenced), or null.
IMMDevice* endpoint(const std::string& name)
{
    Ref<IMMDeviceEnumerator> e;
    // Needs COM initialised on this thread, which startMachine() does.
    if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, e.out())))
        return nullptr;
    Ref<IMMDeviceCollection> c;
    e->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, &c.p);
    UINT n = 0;
    c->GetCount(&n);
    for (UINT i = 0; i < n; ++i) {
        IMMDevice* d = nullptr;
        c->Item(i, &d);
        // The reference from Item passes to the caller here; devices that do not match give theirs
        // back below.
        if (nameOf(d) == name)
            return d;
        d->Release();
    }
    return nullptr;
}

// The named device-specific nodes of the endpoint's card (referenced).
std::vector<IDeviceSpecificProperty*> nodes(IMMDevice* d, const std::vector<std::string>& names)
{
    // Results keep the order of `names`, and a name the card does not have leaves null in its
    // place.
    std::vector<IDeviceSpecificProperty*> out(names.size(), nullptr);
    Ref<IDeviceTopology> endpointTopology, card;
    Ref<IConnector> own, other;
    Ref<IPart> part;
    // The way from endpoint to card: the endpoint's own topology has a connector, the connector at
    // its other end belongs to the card, and that one's part leads to the card's topology with all
    // its subunits.
    d->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, endpointTopology.out());
    endpointTopology->GetConnector(0, &own.p);
    own->GetConnectedTo(&other.p);
    other->QueryInterface(IID_IPart, part.out());
    part->GetTopologyObject(&card.p);
    UINT count = 0;
    card->GetSubunitCount(&count);
    for (UINT i = 0; i < count; ++i) {
        Ref<ISubunit> s;
        Ref<IPart> p;
        card->GetSubunit(i, &s.p);
        s->QueryInterface(IID_IPart, p.out());
        LPWSTR name = nullptr;
        p->GetName(&name);
        std::string text = win32::toUtf8(name);
        CoTaskMemFree(name);
        for (size_t k = 0; k < names.size(); ++k)
            if (names[k] == text)
                p->Activate(CLSCTX_ALL, IID_IDeviceSpecificProperty, reinterpret_cast<void**>(&out[k]));
    }
    return out;
}

// Ends the process when the machine does not start, so callers get a ready one, which they own.
// The socket variable is set before any endpoint is looked up.
MachineProcess* startMachine()
{
    auto* m = new MachineProcess({"k1"}, "", {"--realtime"});
    if (!m->ready()) {
        std::fprintf(stderr, "the machine did not start\n%s", m->log().c_str());
        std::exit(1);
    }
    setenv("OSTREL_MACHINE", m->socketPath().c_str(), 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return m;
}

void BM_DeviceSpecificGetValue(benchmark::State& state)
{
    // Static because the benchmark library may call this function several times while it settles
    // the iteration count; one machine serves all the calls.
    static std::unique_ptr<MachineProcess> m(startMachine());  // stopped at exit
    IMMDevice* d = endpoint("OSTREL REC 1-2 (VELMORA OSTREL)");
    auto n = nodes(d, {"Mixer"});
    LONG v;
    for (auto _ : state) {
        // The size is both input and output of GetValue, so it is set afresh for each request.
        DWORD size = sizeof v;
        if (FAILED(n[0]->GetValue(&v, &size)))
            state.SkipWithError("GetValue failed");
    }
    n[0]->Release();
    d->Release();
}
// Measured in wall time: the CPU time of this thread would leave out whatever it spends waiting
// for the answer.
BENCHMARK(BM_DeviceSpecificGetValue)->UseRealTime();

// Writes one stereo frame of 24-bit samples, left-justified in 32-bit words. The left channel
// carries k, the right its complement: k = 1 gives 0x00000100 and 0xFFFFFE00. The shift drops the
// top 8 bits of k, so the counter wraps after 2^24 frames, about 350 s at 48 kHz.
void counterFrame(BYTE* p, uint32_t k)
{
    uint32_t v[2] = {k << 8, ~k << 8};
    std::memcpy(p, v, 8);
}

// The driver's DMA ring overruns the machine logged, both directions.
uint64_t ringOverruns(const MachineProcess& m)
{
    // Counts over the whole log so far; a caller interested in one run subtracts the count taken
    // before it.
    const std::string log = m.log();
    uint64_t n = 0;
    for (const char* said : {"Buffers ring OVERFLOW", "its buffer is the engine's again"})
        for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1))
            ++n;
    return n;
}

uint64_t nowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1'000'000'000u + uint64_t(t.tv_nsec);
}

// Durations in µs, counted between fixed edges.
struct Histogram {
    // Ten edges make eleven buckets, the last one for everything from 5000 µs up.
    static constexpr uint64_t kEdges[] = {50, 100, 200, 300, 400, 500, 700, 1000, 2000, 5000};
    const char* name;
    uint64_t counts[std::size(kEdges) + 1] = {};
    uint64_t longest = 0;
    void add(uint64_t ns)
    {
        const uint64_t us = ns / 1000;
        longest = std::max(longest, us);
        // upper_bound finds the first edge greater than the value, so a value on an edge falls in
        // the bucket above it: 99 µs counts under "<100", 100 µs under "<200".
        ++counts[std::upper_bound(std::begin(kEdges), std::end(kEdges), us) - std::begin(kEdges)];
    }
    void print() const
    {
        std::printf("%-22s", name);
        // The last bucket has no edge of its own, so it is printed with the last edge and ">=".
        for (size_t i = 0; i < std::size(counts); ++i)
            std::printf(" %s%llu:%llu", i < std::size(kEdges) ? "<" : ">=",
                        (unsigned long long)kEdges[std::min(i, std::size(kEdges) - 1)], (unsigned long long)counts[i]);
        std::printf("  longest %llu us\n", (unsigned long long)longest);
    }
};

// Plays from the calling thread and records on a second one. The result is 1 only when the streams
// do not open; discontinuities are printed and do not change it.
int loopback(unsigned seconds, unsigned rate, unsigned multiple, bool verbose)
{
    MachineProcess* m = startMachine();
    IMMDevice* play = endpoint("OSTREL PLAY 1-2 (VELMORA OSTREL)");
    IMMDevice* rec = endpoint("OSTREL REC 1-2 (VELMORA OSTREL)");
    auto n = nodes(play, {"Channels selection", "Mixer", "Mixer mute"});
    for (LONG out = 4; out <= 5; ++out)
        for (LONG in = 0; in < 8; ++in) {
            // Selects an input and output pair, input in the high half: 4 to 4 is 0x00040004. The
            // selection is written before the gain and again before the mute. Only 4 to 4 and 5 to
            // 5 stay unmuted, since another input mixed in would alter the counter's values.
            LONG word = (in << 16) + out, gain = 0, off = in == out ? 0 : 1;
            n[0]->SetValue(&word, 4, nullptr);
            n[1]->SetValue(&gain, 4, nullptr);
            n[0]->SetValue(&word, 4, nullptr);
            n[2]->SetValue(&off, 4, nullptr);
        }
    for (IMMDevice* d : {play, rec}) {
        Ref<IAudioEndpointVolume> v;
        d->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, v.out());
        // 0 dB and unmuted at both ends: any other gain would change the sample values, and the
        // recorded counter could not be compared.
        v->SetMasterVolumeLevel(0.0f, nullptr);
        v->SetMute(FALSE, nullptr);
    }
    WAVEFORMATEXTENSIBLE f{};
    // Two channels of 4 bytes make 8 bytes a frame, hence rate * 8 bytes a second; 22 is the size
    // of the extension after the basic format. The 24 valid bits are the upper ones, as
    // counterFrame() writes them.
    f.Format = {WAVE_FORMAT_EXTENSIBLE, 2, rate, rate * 8, 8, 32, 22};
    f.Samples.wValidBitsPerSample = 24;
    f.dwChannelMask = KSAUDIO_SPEAKER_STEREO;
    f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    Ref<IAudioClient> out, in;
    play->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, out.out());
    rec->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, in.out());
    REFERENCE_TIME minimum = 0;
    out->GetDevicePeriod(nullptr, &minimum);
    // In units of 100 ns. An exclusive event-driven stream needs its buffer duration equal to its
    // period, so the same value is passed twice to Initialize.
    minimum *= multiple;
    HANDLE outEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr), inEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HRESULT hr;
    // The chain stops at the first failure, and hr keeps its code for the message. The event
    // handles can be set only after Initialize and must be set before Start.
    if (FAILED(hr = out->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, minimum, minimum,
                                    &f.Format, nullptr)) ||
        FAILED(hr = in->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, minimum, minimum,
                                   &f.Format, nullptr)) ||
        FAILED(hr = out->SetEventHandle(outEvent)) || FAILED(hr = in->SetEventHandle(inEvent))) {
        std::fprintf(stderr, "the streams did not open: 0x%08X\n", unsigned(hr));
        return 1;
    }
    UINT32 frames = 0;
    out->GetBufferSize(&frames);
    Ref<IAudioRenderClient> render;
    Ref<IAudioCaptureClient> capture;
    out->GetService(IID_IAudioRenderClient, render.out());
    in->GetService(IID_IAudioCaptureClient, capture.out());
    const uint64_t overrunsBefore = ringOverruns(*m);
    // Starts at 1 so that the recorder can tell the first counter frame from silence, which reads
    // 0.
    uint32_t next = 1;
    Histogram renderWakes{"render wake to wake"}, renderGets{"render GetBuffer"}, captureWakes{"capture wake to wake"};
    // Writes one whole buffer of the counter. The counter advances only once GetBuffer has
    // succeeded, and only that call is timed, not the copying.
    auto fill = [&] {
        BYTE* data;
        const uint64_t asked = nowNs();
        if (FAILED(render->GetBuffer(frames, &data)))
            return false;
        renderGets.add(nowNs() - asked);
        for (UINT32 i = 0; i < frames; ++i)
            counterFrame(data + 8 * i, next++);
        return SUCCEEDED(render->ReleaseBuffer(frames, 0));
    };
    // The first buffer is filled before Start, so that playback begins with the counter.
    fill();
    std::atomic<bool> stop{false};
    // Plain variables suffice: the recorder alone writes the first three and `started`, the render
    // loop alone writes lateRender, and they are printed after the join.
    uint64_t recordedFrames = 0, discontinuities = 0, flagged = 0, lateRender = 0;
    bool started = false;  // the counter's first frame arrived
    std::thread recorder([&] {
        DWORD task = 0;
        HANDLE audioTask = AvSetMmThreadCharacteristicsW(u"Pro Audio", &task);
        uint32_t prev = 0;
        uint64_t woke = 0;
        // Also ends when no event comes for 2 s, so a stalled stream cannot block the join for
        // good.
        while (!stop && WaitForSingleObject(inEvent, 2000) == WAIT_OBJECT_0) {
            const uint64_t now = nowNs();
            if (woke)
                captureWakes.add(now - woke);
            woke = now;
            BYTE* data;
            UINT32 n;
            DWORD flags;
            // Takes every packet that is ready; an empty buffer returns a success code other than
            // S_OK, which ends the loop.
            while (capture->GetBuffer(&data, &n, &flags, nullptr, nullptr) == S_OK) {
                flagged += (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0;
                for (UINT32 i = 0; i < n; ++i) {
                    uint32_t v;
                    std::memcpy(&v, data + 8 * i, 4);
                    v >>= 8;
                    // The mask lets 0xFFFFFF be followed by 0. The count is raised before
                    // `verbose` is tested, so it is complete without printing too. As prev then
                    // takes the new value, one jump counts once: 10, 11, 15, 16 is a single
                    // discontinuity.
                    if (started && v != ((prev + 1) & 0xFFFFFF) && ++discontinuities <= 20 && verbose)
                        std::printf("discontinuity at recorded frame %llu (packet frame %u%s): %u after %u\n",
                                    (unsigned long long)(recordedFrames + i), i,
                                    flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY ? ", flagged" : "", v, prev);
                    // Set after the comparison, so neither the silence before the counter nor its
                    // first frame counts as a break.
                    started = started || v == 1;
                    prev = v;
                }
                recordedFrames += n;
                capture->ReleaseBuffer(n);
            }
        }
        AvRevertMmThreadCharacteristics(audioTask);
    });
    DWORD task = 0;
    HANDLE audioTask = AvSetMmThreadCharacteristicsW(u"Pro Audio", &task);
    // Read after the registration, to report whether it really gave this thread real-time
    // scheduling.
    const bool realTime = sched_getscheduler(0) == SCHED_FIFO;
    // Capture starts first, so that it is already running when the counter's first frame is
    // played.
    in->Start();
    out->Start();
    // Multiplied before the division, in 64 bits: 60 s at 48000 Hz with 64 frames a period gives
    // 45000 wakes.
    uint64_t periods = uint64_t(seconds) * rate / frames;
    uint64_t woke = 0;
    for (uint64_t i = 0; i < periods; ++i) {
        const bool signalled = WaitForSingleObject(outEvent, 2000) == WAIT_OBJECT_0;
        const uint64_t now = nowNs();
        if (woke)
            renderWakes.add(now - woke);
        woke = now;
        // A wait that timed out skips fill() and counts as one missed period, as does a buffer
        // that could not be had or released.
        if (!signalled || !fill())
            ++lateRender;
    }
    AvRevertMmThreadCharacteristics(audioTask);
    stop = true;
    recorder.join();
    out->Stop();
    in->Stop();
    const uint64_t driverOverruns = ringOverruns(*m) - overrunsBefore;
    // With the counter "never found" no frame was compared, so 0 discontinuities then says nothing
    // about the path. Dividing by 10.0 turns units of 100 ns into µs.
    std::printf("rate %u Hz, period %u frames (%.1f us), %llu frames recorded, counter %s, "
                "%llu discontinuities, %llu capture overruns flagged, %llu render periods missed, "
                "%llu driver DMA ring overruns; real-time scheduling %s\n",
                rate, frames, minimum / 10.0, (unsigned long long)recordedFrames, started ? "found" : "never found",
                (unsigned long long)discontinuities, (unsigned long long)flagged, (unsigned long long)lateRender,
                (unsigned long long)driverOverruns, realTime ? "on" : "off (no right to it)");
    if (verbose)
        for (const Histogram* h : {&renderWakes, &renderGets, &captureWakes})
            h->print();
    CloseHandle(outEvent);
    CloseHandle(inEvent);
    play->Release();
    rec->Release();
    for (auto* p : n)
        p->Release();
    delete m;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned seconds = 60, rate = 48000, multiple = 1;
    bool loop = false, verbose = false;
    // Arguments not known here go on to the benchmark library, which expects the program name
    // first.
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--loopback")
            loop = true;
        else if (a == "--verbose")
            verbose = true;
        else if (a.rfind("--seconds=", 0) == 0)
            seconds = unsigned(std::strtoul(a.c_str() + 10, nullptr, 10));
        else if (a.rfind("--multiple=", 0) == 0)
            multiple = std::max(1u, unsigned(std::strtoul(a.c_str() + 11, nullptr, 10)));
        else if (a.rfind("--rate=", 0) == 0)
            rate = unsigned(std::strtoul(a.c_str() + 7, nullptr, 10));
        else
            rest.push_back(argv[i]);
    }
    // A loopback run replaces the benchmarks; the collected arguments are then not used.
    if (loop)
        return loopback(seconds, rate, multiple, verbose);
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
