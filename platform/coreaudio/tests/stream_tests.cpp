// Exclusive event-driven streams through the public API against a running
// machine: a counter played into PLAY 1-2 comes back from REC 1-2 through
// the card's mixer, bit-exact and without a missing or repeated frame, at
// 16 and 24 bits and at 192 kHz; the driver's refusals and bad calls get their results; a
// program killed mid-stream leaves the card able to stream again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audioclient.h"
#include "com_ptr.h"
#include "endpoint_helpers.h"
#include "devicetopology.h"
#include "endpointvolume.h"
#include "functiondiscoverykeys_devpkey.h"
#include "machine/machine_process.h"
#include "machine/spawn.h"
#include "mmdeviceapi.h"
#include "win32/utf.h"

namespace {

using machine::testing::MachineProcess;

constexpr REFERENCE_TIME kPeriod = 500'000;  // 50 ms: comfortable under the sanitizers and a busy machine

WAVEFORMATEXTENSIBLE format(WORD container, WORD valid, DWORD rate = 48000)
{
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.nChannels = 2;
    f.Format.nSamplesPerSec = rate;
    f.Format.wBitsPerSample = container;
    f.Format.nBlockAlign = WORD(2 * container / 8);
    f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * rate;
    f.Format.cbSize = 22;
    f.Samples.wValidBitsPerSample = valid;
    f.dwChannelMask = KSAUDIO_SPEAKER_STEREO;
    f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return f;
}

class Streams : public ::testing::Test {
protected:
    static void SetUpTestSuite() { machine_ = new MachineProcess({"k1", "k1"}); }
    static void TearDownTestSuite()
    {
        delete machine_;
        machine_ = nullptr;
    }
    void SetUp() override
    {
        connectTo(*machine_, enumerator_);
        ASSERT_TRUE(findEndpoint(enumerator_.get(), "OSTREL PLAY 1-2 (VELMORA OSTREL)", play_));
        ASSERT_TRUE(findEndpoint(enumerator_.get(), "OSTREL REC 1-2 (VELMORA OSTREL)", rec_));
    }
    void TearDown() override
    {
        play_.reset();
        rec_.reset();
        enumerator_.reset();
        CoUninitialize();
    }

    // Playback channels 0 and 1 (mixer inputs 4 and 5) into recording
    // channels 0 and 1 (outputs 4 and 5) at 0 dB, every other input into
    // them shut; both endpoints' volumes at 0 dB and unmuted.
    void routePlaybackToRecording()
    {
        ComPtr<IDeviceTopology> card;
        cardTopology(play_.get(), card);
        ASSERT_TRUE(card);
        ComPtr<IDeviceSpecificProperty> selection, mixer, mute;
        UINT n = 0;
        card->GetSubunitCount(&n);
        for (UINT i = 0; i < n; ++i) {
            ComPtr<ISubunit> s;
            ComPtr<IPart> p;
            card->GetSubunit(i, s.put());
            s->QueryInterface(IID_IPart, p.putVoid());
            LPWSTR name = nullptr;
            p->GetName(&name);
            std::string text = win32::toUtf8(name);
            CoTaskMemFree(name);
            ComPtr<IDeviceSpecificProperty>* slot = text == "Channels selection" ? &selection
                                                    : text == "Mixer"            ? &mixer
                                                    : text == "Mixer mute"       ? &mute
                                                                                 : nullptr;
            if (slot)
                ASSERT_EQ(p->Activate(CLSCTX_ALL, IID_IDeviceSpecificProperty, slot->putVoid()), S_OK);
        }
        ASSERT_TRUE(selection && mixer && mute);
        for (LONG out = 4; out <= 5; ++out)
            for (LONG in = 0; in < 8; ++in) {
                LONG word = (in << 16) + out, gain = 0, off = in == out ? 0 : 1;
                ASSERT_EQ(selection->SetValue(&word, 4, nullptr), S_OK);
                ASSERT_EQ(mixer->SetValue(&gain, 4, nullptr), S_OK);
                ASSERT_EQ(selection->SetValue(&word, 4, nullptr), S_OK);
                ASSERT_EQ(mute->SetValue(&off, 4, nullptr), S_OK);
            }
        for (IMMDevice* d : {play_.get(), rec_.get()}) {
            ComPtr<IAudioEndpointVolume> v;
            ASSERT_EQ(d->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, v.putVoid()), S_OK);
            ASSERT_EQ(v->SetMasterVolumeLevel(0.0f, nullptr), S_OK);
            ASSERT_TRUE(SUCCEEDED(v->SetMute(FALSE, nullptr)));
        }
    }

    static MachineProcess* machine_;
    ComPtr<IMMDeviceEnumerator> enumerator_;
    ComPtr<IMMDevice> play_, rec_;
};
MachineProcess* Streams::machine_ = nullptr;

// One exclusive event-driven stream of an endpoint.
struct Stream {
    ComPtr<IAudioClient> client;
    HANDLE event = nullptr;
    UINT32 frames = 0;
    ~Stream()
    {
        if (client)
            client->Stop();
        client.reset();
        if (event)
            CloseHandle(event);
    }
    HRESULT open(IMMDevice* d, const WAVEFORMATEX* f, REFERENCE_TIME period = kPeriod)
    {
        HRESULT hr = d->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, client.putVoid());
        if (FAILED(hr))
            return hr;
        if (FAILED(hr = client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, period,
                                           period, f, nullptr)))
            return hr;
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (FAILED(hr = client->SetEventHandle(event)))
            return hr;
        return client->GetBufferSize(&frames);
    }
};

// A stereo frame of the counter: channel 0 the count, channel 1 its
// complement, in the format's top bits (left-justified as PCM is).
void counterFrame(BYTE* p, uint32_t k, const WAVEFORMATEXTENSIBLE& f)
{
    WORD valid = f.Samples.wValidBitsPerSample, bytes = f.Format.wBitsPerSample / 8;
    uint32_t mask = valid >= 32 ? 0xFFFFFFFFu : (1u << valid) - 1;
    uint32_t v[2] = {(k & mask) << (bytes * 8 - valid), (~k & mask) << (bytes * 8 - valid)};
    for (int c = 0; c < 2; ++c)
        std::memcpy(p + c * bytes, &v[c], bytes);  // little-endian: the low bytes
}

// The card's sample clock is held and stepped by the test, so the stream
// runs exactly as fast as the test serves it, whatever else the computer
// does: every frame is the card's, none a scheduling accident.
// period is the periodicity asked for, periodFrames what it gives.
void loopCounter(MachineProcess& m, IMMDevice* play, IMMDevice* rec, WORD container, WORD valid, DWORD rate = 48000,
                 REFERENCE_TIME period = kPeriod, UINT32 periodFrames = 0)
{
    WAVEFORMATEXTENSIBLE f = format(container, valid, rate);
    if (periodFrames == 0)
        periodFrames = rate / 20;
    Stream out, in;
    ASSERT_EQ(out.open(play, &f.Format, period), S_OK);
    ASSERT_EQ(in.open(rec, &f.Format, period), S_OK);
    ASSERT_EQ(out.frames, periodFrames);
    ASSERT_EQ(in.frames, periodFrames);
    ComPtr<IAudioRenderClient> render;
    ComPtr<IAudioCaptureClient> capture;
    ASSERT_EQ(out.client->GetService(IID_IAudioRenderClient, render.putVoid()), S_OK);
    ASSERT_EQ(in.client->GetService(IID_IAudioCaptureClient, capture.putVoid()), S_OK);

    const uint32_t total = 48000;  // a second of counter
    uint32_t next = 1;             // 0 is the silence around the counter
    size_t written = 0;
    auto fill = [&](UINT32 n) {
        written += n;
        BYTE* data = nullptr;
        ASSERT_EQ(render->GetBuffer(n, &data), S_OK);
        for (UINT32 i = 0; i < n; ++i)
            counterFrame(data + i * f.Format.nBlockAlign, next < total ? next++ : 0, f);
        ASSERT_EQ(render->ReleaseBuffer(n, 0), S_OK);
    };
    std::vector<BYTE> recorded;
    auto drain = [&] {
        BYTE* data;
        UINT32 n;
        DWORD flags;
        HRESULT hr;
        while ((hr = capture->GetBuffer(&data, &n, &flags, nullptr, nullptr)) == S_OK) {
            EXPECT_EQ(flags, 0u);
            recorded.insert(recorded.end(), data, data + n * f.Format.nBlockAlign);
            EXPECT_EQ(capture->ReleaseBuffer(n), S_OK);
        }
        EXPECT_EQ(hr, AUDCLNT_S_BUFFER_EMPTY);
    };
    ASSERT_EQ(m.control("clock 0 hold"), "ok");
    fill(out.frames);  // the pre-fill
    ASSERT_EQ(in.client->Start(), S_OK);
    ASSERT_EQ(out.client->Start(), S_OK);
    // Enough for the counter, the period of silence the render stream
    // starts with and the way through the card.
    const size_t wanted = size_t(total + 4 * out.frames) * f.Format.nBlockAlign;
    // One DMA step of the card (its minimum period) at a time.
    REFERENCE_TIME minimum = 0;
    ASSERT_EQ(out.client->GetDevicePeriod(nullptr, &minimum), S_OK);
    const UINT32 step = UINT32(minimum * f.Format.nSamplesPerSec / 10'000'000);
    ASSERT_GT(step, 0u);
    size_t lastPlayed = 0;
    for (int steps = 1; recorded.size() < wanted && size_t(steps) * step < 4 * wanted; ++steps) {
        ASSERT_EQ(m.control("clock 0 step " + std::to_string(step)), "ok");
        // The card's DMA completions are served on the driver's own
        // threads: the next step waits until both streams have moved by
        // this one.
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            UINT32 captured = 0, queued = 0;
            ASSERT_EQ(in.client->GetCurrentPadding(&captured), S_OK);
            ASSERT_EQ(out.client->GetCurrentPadding(&queued), S_OK);
            size_t played = written - queued;
            if (recorded.size() / f.Format.nBlockAlign + captured >= size_t(steps) * step && played > lastPlayed) {
                lastPlayed = played;
                break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the capture stream stopped at step " << steps;
            std::this_thread::yield();
        }
        if (WaitForSingleObject(out.event, 0) == WAIT_OBJECT_0)
            fill(out.frames);
        if (WaitForSingleObject(in.event, 0) == WAIT_OBJECT_0)
            drain();
        if (::testing::Test::HasFatalFailure())
            break;
    }
    EXPECT_EQ(out.client->Stop(), S_OK);
    EXPECT_EQ(in.client->Stop(), S_OK);
    ASSERT_EQ(m.control("clock 0 run"), "ok");
    ASSERT_GE(recorded.size(), wanted);

    // The counter arrives whole: from 1 to the last, each frame once.
    size_t frames = recorded.size() / f.Format.nBlockAlign, first = frames;
    std::vector<BYTE> expected(f.Format.nBlockAlign);
    counterFrame(expected.data(), 1, f);
    for (size_t i = 0; i < frames; ++i)
        if (std::memcmp(recorded.data() + i * f.Format.nBlockAlign, expected.data(), expected.size()) == 0) {
            first = i;
            break;
        }
    ASSERT_LT(first, frames) << "the counter never arrived";
    ASSERT_GE(frames - first, size_t(total - 1));
    for (uint32_t k = 1; k < total; ++k) {
        counterFrame(expected.data(), k, f);
        const BYTE* got = recorded.data() + (first + k - 1) * f.Format.nBlockAlign;
        if (std::memcmp(got, expected.data(), expected.size()) != 0) {
            uint32_t v0 = 0, v1 = 0;
            std::memcpy(&v0, got, f.Format.wBitsPerSample / 8);
            std::memcpy(&v1, got + f.Format.wBitsPerSample / 8, f.Format.wBitsPerSample / 8);
            FAIL() << "frame " << k << " of the counter (at " << first + k - 1 << " of " << frames
                   << " recorded) is " << std::hex << v0 << " " << v1;
        }
    }
}

TEST_F(Streams, ACounterPlayedComesBackThroughTheMixerBitExactAt16And24BitsAnd192kHz)
{
    routePlaybackToRecording();
    loopCounter(*machine_, play_.get(), rec_.get(), 16, 16);
    loopCounter(*machine_, play_.get(), rec_.get(), 32, 24);
    loopCounter(*machine_, play_.get(), rec_.get(), 32, 24, 192000);
}

// The loop-back bench's long period at 192 kHz: 64 minimum periods of
// 3334 hundred-nanosecond units, an odd 4097 frames, so a buffer of two
// periods that is no whole number of the card's DMA steps.
TEST_F(Streams, ACounterComesBackBitExactWithAnOddPeriodThatIsNoWholeNumberOfDmaSteps)
{
    routePlaybackToRecording();
    loopCounter(*machine_, play_.get(), rec_.get(), 32, 24, 192000, 64 * 3334, 4097);
}

TEST_F(Streams, FormatsAndModesTheCardCannotServeAreRefused)
{
    WAVEFORMATEXTENSIBLE f = format(32, 24);
    ComPtr<IAudioClient> c;
    ASSERT_EQ(play_->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, c.putVoid()), S_OK);
    EXPECT_EQ(c->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &f.Format, nullptr), S_OK);
    WAVEFORMATEX* closest = reinterpret_cast<WAVEFORMATEX*>(1);
    EXPECT_EQ(c->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &f.Format, &closest), AUDCLNT_E_UNSUPPORTED_FORMAT);
    EXPECT_EQ(closest, nullptr);
    WAVEFORMATEXTENSIBLE packed = format(24, 24);  // three-byte samples: not served
    EXPECT_EQ(c->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &packed.Format, nullptr), AUDCLNT_E_UNSUPPORTED_FORMAT);
    WAVEFORMATEXTENSIBLE fast = format(32, 24, 384000);
    EXPECT_EQ(c->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &fast.Format, nullptr), AUDCLNT_E_UNSUPPORTED_FORMAT);
    EXPECT_EQ(c->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, nullptr, nullptr), E_POINTER);

    // Calls out of order.
    UINT32 frames;
    ComPtr<IAudioRenderClient> r;
    EXPECT_EQ(c->Start(), AUDCLNT_E_NOT_INITIALIZED);
    EXPECT_EQ(c->GetBufferSize(&frames), AUDCLNT_E_NOT_INITIALIZED);
    EXPECT_EQ(c->GetService(IID_IAudioRenderClient, r.putVoid()), AUDCLNT_E_NOT_INITIALIZED);
    EXPECT_EQ(c->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kPeriod, 0, &f.Format, nullptr), AUDCLNT_E_EXCLUSIVE_MODE_ONLY);
    EXPECT_EQ(c->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, kPeriod, kPeriod, &f.Format, nullptr),
              AUDCLNT_E_INVALID_STREAM_FLAG);
    EXPECT_EQ(c->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 2 * kPeriod, kPeriod,
                            &f.Format, nullptr),
              AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL);
    EXPECT_EQ(c->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 10, 10, &f.Format, nullptr),
              AUDCLNT_E_INVALID_DEVICE_PERIOD);
    REFERENCE_TIME def = 0, min = 0;
    ASSERT_EQ(c->GetDevicePeriod(&def, &min), S_OK);
    EXPECT_GT(min, 0);
    EXPECT_GE(def, min);

    // One stream at a time per endpoint; a second card rate is refused while
    // a stream of the card is open.
    Stream first;
    ASSERT_EQ(first.open(play_.get(), &f.Format, min), S_OK);
    Stream again;
    EXPECT_EQ(again.open(play_.get(), &f.Format), AUDCLNT_E_DEVICE_IN_USE);
    ComPtr<IMMDevice> other;
    ASSERT_TRUE(findEndpoint(enumerator_.get(), "OSTREL PLAY 3-4 (VELMORA OSTREL)", other));
    WAVEFORMATEXTENSIBLE f96 = format(32, 24, 96000);
    Stream otherRate;
    EXPECT_EQ(otherRate.open(other.get(), &f96.Format), AUDCLNT_E_UNSUPPORTED_FORMAT);
    Stream sameRate;
    EXPECT_EQ(sameRate.open(other.get(), &f.Format), S_OK);

    // The buffer's rules.
    ASSERT_EQ(first.client->GetService(IID_IAudioRenderClient, r.putVoid()), S_OK);
    ComPtr<IAudioCaptureClient> wrong;
    EXPECT_EQ(first.client->GetService(IID_IAudioCaptureClient, wrong.putVoid()), AUDCLNT_E_WRONG_ENDPOINT_TYPE);
    EXPECT_EQ(first.client->GetService(IID_IMMDevice, wrong.putVoid()), E_NOINTERFACE);
    BYTE* data;
    EXPECT_EQ(r->GetBuffer(first.frames + 1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
    EXPECT_EQ(r->ReleaseBuffer(1, 0), AUDCLNT_E_OUT_OF_ORDER);
    ASSERT_EQ(r->GetBuffer(4, &data), S_OK);
    EXPECT_EQ(r->GetBuffer(4, &data), AUDCLNT_E_OUT_OF_ORDER);
    EXPECT_EQ(r->ReleaseBuffer(5, 0), AUDCLNT_E_INVALID_SIZE);
    EXPECT_EQ(r->ReleaseBuffer(4, 0), S_OK);
    UINT32 padding = 99;
    EXPECT_EQ(first.client->GetCurrentPadding(&padding), S_OK);
    EXPECT_EQ(r->GetBuffer(first.frames - 4, &data), S_OK);
    EXPECT_EQ(r->ReleaseBuffer(first.frames - 4, 0), S_OK);
    EXPECT_EQ(r->GetBuffer(1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);  // a period is written
    EXPECT_EQ(first.client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kPeriod, kPeriod,
                                       &f.Format, nullptr),
              AUDCLNT_E_ALREADY_INITIALIZED);
    EXPECT_EQ(first.client->Reset(), S_OK);
    EXPECT_EQ(first.client->Start(), S_OK);
    EXPECT_EQ(first.client->Start(), AUDCLNT_E_NOT_STOPPED);
    EXPECT_EQ(first.client->Reset(), AUDCLNT_E_NOT_STOPPED);
    EXPECT_EQ(WaitForSingleObject(first.event, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(first.client->Stop(), S_OK);
    EXPECT_EQ(first.client->Stop(), S_FALSE);
}

// The program that the next test kills: it starts a render stream, says so
// on the descriptor OSTREL_STREAM_CHILD names, and waits to be killed.
TEST(StreamChild, DISABLED_StartsAStreamAndWaits)
{
    const char* fd = std::getenv("OSTREL_STREAM_CHILD");
    if (!fd)
        GTEST_SKIP();
    char ok = 0;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IMMDeviceEnumerator> e;
    ComPtr<IMMDevice> d;
    WAVEFORMATEXTENSIBLE f = format(32, 24);
    Stream s;
    if (SUCCEEDED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                   e.putVoid())) &&
        findEndpoint(e.get(), "OSTREL PLAY 1-2 (VELMORA OSTREL)", d) && s.open(d.get(), &f.Format) == S_OK &&
        s.client->Start() == S_OK)
        ok = 1;
    (void)!write(std::atoi(fd), &ok, 1);
    for (;;)
        pause();
}

TEST_F(Streams, AProgramKilledMidStreamLeavesTheCardAbleToStream)
{
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::string fd = std::to_string(ready[1]);
    pid_t child = machine::testing::spawnProgram(
        {self, "--gtest_filter=StreamChild.DISABLED_StartsAStreamAndWaits", "--gtest_also_run_disabled_tests"}, -1,
        -1, {ready[0]}, [&] { setenv("OSTREL_STREAM_CHILD", fd.c_str(), 1); });
    ASSERT_GT(child, 0);
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 1) << "the child's stream did not start";
    WAVEFORMATEXTENSIBLE f = format(32, 24);
    {
        Stream busy;
        EXPECT_EQ(busy.open(play_.get(), &f.Format), AUDCLNT_E_DEVICE_IN_USE);
    }
    kill(child, SIGKILL);
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The machine closes the dead program's pin when it sees its
    // connections end; until then the pin is still taken.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        Stream s;
        HRESULT hr = s.open(play_.get(), &f.Format);
        if (hr == S_OK) {
            ComPtr<IAudioRenderClient> r;
            ASSERT_EQ(s.client->GetService(IID_IAudioRenderClient, r.putVoid()), S_OK);
            ASSERT_EQ(s.client->Start(), S_OK);
            EXPECT_EQ(WaitForSingleObject(s.event, 2000), WAIT_OBJECT_0);
            break;
        }
        ASSERT_EQ(hr, AUDCLNT_E_DEVICE_IN_USE);
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
        std::this_thread::yield();
    }
}

}  // namespace

namespace {

// A card removed, then the whole machine gone, mid-stream: the streams fail
// with AUDCLNT_E_DEVICE_INVALIDATED and the program goes on.
TEST(StreamLoss, ADeviceOrMachineGoneMidStreamInvalidatesTheStreamAndTheProgramCarriesOn)
{
    MachineProcess m({"k1", "k1"});
    {
        ComPtr<IMMDeviceEnumerator> e;
        connectTo(m, e);
        ComPtr<IMMDevice> first, second;
        ASSERT_TRUE(findEndpoint(e.get(), "OSTREL PLAY 1-2 (VELMORA OSTREL)", first));
        ASSERT_TRUE(findEndpoint(e.get(), "OSTREL PLAY 1-2 (2- VELMORA OSTREL)", second));
        WAVEFORMATEXTENSIBLE f = format(32, 24);
        Stream a, b;
        ASSERT_EQ(a.open(first.get(), &f.Format), S_OK);
        ASSERT_EQ(b.open(second.get(), &f.Format), S_OK);
        ComPtr<IAudioRenderClient> ra, rb;
        ASSERT_EQ(a.client->GetService(IID_IAudioRenderClient, ra.putVoid()), S_OK);
        ASSERT_EQ(b.client->GetService(IID_IAudioRenderClient, rb.putVoid()), S_OK);
        ASSERT_EQ(a.client->Start(), S_OK);
        ASSERT_EQ(b.client->Start(), S_OK);
        ASSERT_EQ(WaitForSingleObject(b.event, 2000), WAIT_OBJECT_0);

        ASSERT_EQ(m.control("remove 1"), "ok");
        UINT32 padding;
        BYTE* data;
        EXPECT_EQ(b.client->GetCurrentPadding(&padding), AUDCLNT_E_DEVICE_INVALIDATED);
        EXPECT_EQ(rb->GetBuffer(1, &data), AUDCLNT_E_DEVICE_INVALIDATED);
        EXPECT_EQ(b.client->Start(), AUDCLNT_E_DEVICE_INVALIDATED);
        EXPECT_EQ(a.client->GetCurrentPadding(&padding), S_OK);  // the other card streams on

        m.stop();  // waits until the machine has gone (its exit status is its own business)
        EXPECT_EQ(a.client->GetCurrentPadding(&padding), AUDCLNT_E_DEVICE_INVALIDATED);
        EXPECT_EQ(ra->GetBuffer(1, &data), AUDCLNT_E_DEVICE_INVALIDATED);
        EXPECT_EQ(a.client->Stop(), AUDCLNT_E_DEVICE_INVALIDATED);
        ComPtr<IMMDeviceCollection> c;
        ASSERT_EQ(e->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, c.put()), S_OK);
        UINT n = 99;
        EXPECT_EQ(c->GetCount(&n), S_OK);
        EXPECT_EQ(n, 0u);
        ComPtr<IAudioClient> late;
        EXPECT_EQ(first->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, late.putVoid()), AUDCLNT_E_DEVICE_INVALIDATED);
    }
    CoUninitialize();
}

}  // namespace
