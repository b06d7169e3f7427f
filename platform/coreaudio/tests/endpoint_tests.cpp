// The Core Audio layer against a running machine with two Ostrel-K1 cards
// (the first with the microphone option), through the public API only:
// endpoints and their names, order, data flows and engine formats; the
// topology walk to the card's named nodes; device-specific properties on
// the calling thread; the endpoint volume on the card's scale; a removed
// card's endpoints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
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
#include "mmdeviceapi.h"
#include "win32/utf.h"

namespace {

using machine::testing::MachineProcess;

// One machine process serves all tests of the suite, so volumes, mutes and other values a test
// writes are still there for the next one. The enumerator and the COM initialisation belong to a
// single test.
class CoreAudio : public ::testing::Test {

protected:
    // The order matters: the first card has the microphone nodes, and the second is the one whose
    // endpoint names carry "2- ".
    static void SetUpTestSuite() { machine_ = new MachineProcess({"k1-mic", "k1"}); }
    static void TearDownTestSuite()
    {
        delete machine_;
        machine_ = nullptr;
    }
    void SetUp() override { connectTo(*machine_, enumerator_); }
    void TearDown() override
    {
        // The enumerator has to be released while COM is still initialised on the thread.
        enumerator_.reset();
        CoUninitialize();
    }

    // The names stay in enumeration order, which the first test compares as a whole.
    std::vector<std::string> names(EDataFlow flow, DWORD mask = DEVICE_STATE_ACTIVE)
    {
        std::vector<std::string> out;
        ComPtr<IMMDeviceCollection> c;
        EXPECT_EQ(enumerator_->EnumAudioEndpoints(flow, mask, c.put()), S_OK);
        UINT n = 0;
        c->GetCount(&n);
        for (UINT i = 0; i < n; ++i) {
            ComPtr<IMMDevice> d;
            EXPECT_EQ(c->Item(i, d.put()), S_OK);
            out.push_back(friendlyName(d.get()));
        }
        return out;
    }
    // A failed ASSERT leaves only this helper and not the test, which is why callers follow it
    // with ASSERT_TRUE(d).
    void endpoint(const std::string& name, ComPtr<IMMDevice>& out)
    {
        ASSERT_TRUE(findEndpoint(enumerator_.get(), name, out)) << "no endpoint " << name;
    }
    // The device-specific properties of the topology's subunits, by name.
    static std::map<std::string, IDeviceSpecificProperty*> nodes(IDeviceTopology* t)
    {
        // Each pointer in the map owns a reference, so the caller has to pass the map to
        // release().
        std::map<std::string, IDeviceSpecificProperty*> out;
        UINT n = 0;
        EXPECT_EQ(t->GetSubunitCount(&n), S_OK);
        for (UINT i = 0; i < n; ++i) {
            ComPtr<ISubunit> s;
            ComPtr<IPart> part;
            EXPECT_EQ(t->GetSubunit(i, s.put()), S_OK);
            EXPECT_EQ(s->QueryInterface(IID_IPart, part.putVoid()), S_OK);
            LPWSTR name = nullptr;
            EXPECT_EQ(part->GetName(&name), S_OK);
            IDeviceSpecificProperty* p = nullptr;
            // Nodes that refuse the interface are left out of the map; that is no failure.
            if (SUCCEEDED(part->Activate(CLSCTX_ALL, IID_IDeviceSpecificProperty, reinterpret_cast<void**>(&p))))
                out[win32::toUtf8(name)] = p;
            // The name was allocated for the caller and is copied into the map's key before it is
            // freed.
            CoTaskMemFree(name);
        }
        return out;
    }
    static void release(std::map<std::string, IDeviceSpecificProperty*>& m)
    {
        for (auto& [name, p] : m)
            p->Release();
        // Emptied so that no released pointer can be picked up again.
        m.clear();
    }
    static LONG get(IDeviceSpecificProperty* p)
    {
        // A start value that no test expects, so a call that succeeds without writing is noticed.
        LONG v = 0x7EADBEEF;
        // Goes in as the room available and comes back as the number of bytes written.
        DWORD size = sizeof v;
        EXPECT_EQ(p->GetValue(&v, &size), S_OK);
        EXPECT_EQ(size, sizeof v);
        return v;
    }
    // Insists on S_OK, so another success code such as S_FALSE would fail the test.
    static void set(IDeviceSpecificProperty* p, LONG v) { EXPECT_EQ(p->SetValue(&v, sizeof v, nullptr), S_OK); }

    static MachineProcess* machine_;
    ComPtr<IMMDeviceEnumerator> enumerator_;
};
MachineProcess* CoreAudio::machine_ = nullptr;

TEST_F(CoreAudio, EndpointsAreNamedByTheConnectorPinsAndTheDeviceDescription)
{
    // Drops the on-board device's endpoints, leaving those of the two cards in their order.
    auto cards = [](std::vector<std::string> all) {
        std::erase_if(all, [](const std::string& n) { return n.find("VELMORA OSTREL") == std::string::npos; });
        return all;
    };
    // All of the first card's endpoints come before the second's; a change in enumeration order
    // fails here even when the names are right.
    EXPECT_EQ(cards(names(eRender)), (std::vector<std::string>{
                                  "OSTREL PLAY 1-2 (VELMORA OSTREL)",
                                  "OSTREL PLAY 3-4 (VELMORA OSTREL)",
                                  "OSTREL PLAY 1-2 (2- VELMORA OSTREL)",
                                  "OSTREL PLAY 3-4 (2- VELMORA OSTREL)",
                              }));
    EXPECT_EQ(cards(names(eCapture)), (std::vector<std::string>{
                                   "OSTREL REC 1-2 (VELMORA OSTREL)",
                                   "OSTREL REC 3-4 (VELMORA OSTREL)",
                                   "OSTREL REC 1-2 (2- VELMORA OSTREL)",
                                   "OSTREL REC 3-4 (2- VELMORA OSTREL)",
                               }));
    // Two cards with two render and two capture endpoints each make 8.
    EXPECT_EQ(cards(names(eAll)).size(), 8u);
}

// The computer's own audio device has a render and a capture endpoint of
// its own, named by its connectors, whose topology has none of the card's
// nodes and whose streams its driver refuses.
TEST_F(CoreAudio, TheOnBoardDeviceHasEndpointsWithoutTheCardsNodes)
{
    for (const char* name : {"Speakers (High Definition Audio Device)", "Microphone (High Definition Audio Device)"}) {
        SCOPED_TRACE(name);
        ComPtr<IMMDevice> d;
        endpoint(name, d);
        ASSERT_TRUE(d);
        ComPtr<IMMEndpoint> e;
        ASSERT_EQ(d->QueryInterface(IID_IMMEndpoint, e.putVoid()), S_OK);
        EDataFlow flow;
        e->GetDataFlow(&flow);
        // rfind with position 0 is a test for the prefix, so "Speakers" must be a render endpoint
        // and "Microphone" a capture one.
        EXPECT_EQ(flow, std::string(name).rfind("Speakers", 0) == 0 ? eRender : eCapture);
        ComPtr<IDeviceTopology> t;
        cardTopology(d.get(), t);
        ASSERT_TRUE(t);
        // Both start at values other than the expected 0 and 4, so an output left untouched fails.
        UINT subunits = 99, connectors = 0;
        EXPECT_EQ(t->GetSubunitCount(&subunits), S_OK);
        EXPECT_EQ(subunits, 0u);
        EXPECT_EQ(t->GetConnectorCount(&connectors), S_OK);
        EXPECT_EQ(connectors, 4u);
        ComPtr<IAudioEndpointVolume> v;
        ASSERT_EQ(d->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, v.putVoid()), S_OK);
        float db;
        EXPECT_EQ(v->GetMasterVolumeLevel(&db), E_NOTIMPL);  // no volume node
        ComPtr<IPropertyStore> store;
        ASSERT_EQ(d->OpenPropertyStore(STGM_READ, store.put()), S_OK);
        PROPVARIANT f;
        PropVariantInit(&f);
        ASSERT_EQ(store->GetValue(PKEY_AudioEngine_DeviceFormat, &f), S_OK);
        ASSERT_EQ(f.vt, VT_BLOB);
        WAVEFORMATEXTENSIBLE format;
        // The copy has to be made before PropVariantClear frees the blob.
        std::memcpy(&format, f.blob.pBlobData, sizeof format);
        PropVariantClear(&f);
        ComPtr<IAudioClient> c;
        ASSERT_EQ(d->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, c.putVoid()), S_OK);
        // The endpoint's own engine format is offered, so the refusal does not come from a made-up
        // format. The durations are in units of 100 ns: 100000 is 10 ms.
        EXPECT_EQ(c->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 100000, 100000,
                                &format.Format, nullptr),
                  AUDCLNT_E_UNSUPPORTED_FORMAT);
    }
    // Render: the cards' four and the on-board one; capture the same.
    EXPECT_EQ(names(eRender).size(), 5u);
    // Two endpoints on each of the two cards and one on board make 5.
    EXPECT_EQ(names(eCapture).size(), 5u);
}

TEST_F(CoreAudio, EachEndpointHasItsDataFlowIdAndAnEngineFormatOfTheCard)
{
    ComPtr<IMMDeviceCollection> c;
    ASSERT_EQ(enumerator_->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, c.put()), S_OK);
    UINT n = 0;
    ASSERT_EQ(c->GetCount(&n), S_OK);
    for (UINT i = 0; i < n; ++i) {
        ComPtr<IMMDevice> d;
        ASSERT_EQ(c->Item(i, d.put()), S_OK);
        std::string name = friendlyName(d.get());
        SCOPED_TRACE(name);
        if (name.find("VELMORA OSTREL") == std::string::npos)
            continue;  // the on-board device: its own test
        ComPtr<IMMEndpoint> e;
        ASSERT_EQ(d->QueryInterface(IID_IMMEndpoint, e.putVoid()), S_OK);
        EDataFlow flow;
        ASSERT_EQ(e->GetDataFlow(&flow), S_OK);
        EXPECT_EQ(flow, name.find("PLAY") != std::string::npos ? eRender : eCapture);
        DWORD state = 0;
        EXPECT_EQ(d->GetState(&state), S_OK);
        EXPECT_EQ(state, DWORD(DEVICE_STATE_ACTIVE));

        // The ID must lead back to the same endpoint, which is checked by its friendly name.
        LPWSTR id = nullptr;
        ASSERT_EQ(d->GetId(&id), S_OK);
        ComPtr<IMMDevice> again;
        ASSERT_EQ(enumerator_->GetDevice(id, again.put()), S_OK);
        EXPECT_EQ(friendlyName(again.get()), name);
        CoTaskMemFree(id);

        ComPtr<IPropertyStore> store;
        ASSERT_EQ(d->OpenPropertyStore(STGM_READ, store.put()), S_OK);
        PROPVARIANT v;
        PropVariantInit(&v);
        ASSERT_EQ(store->GetValue(PKEY_AudioEngine_DeviceFormat, &v), S_OK);
        ASSERT_EQ(v.vt, VT_BLOB);
        // The size is asserted before the memcpy below, which reads that many bytes from the blob.
        ASSERT_EQ(v.blob.cbSize, sizeof(WAVEFORMATEXTENSIBLE));
        WAVEFORMATEXTENSIBLE f;
        std::memcpy(&f, v.blob.pBlobData, sizeof f);
        PropVariantClear(&v);
        EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(f.Format.nChannels, 2);
        EXPECT_EQ(f.Format.nSamplesPerSec, 48000u);
        // The bytes of one frame: 2 channels of 16 bits, for instance, would need 4.
        EXPECT_EQ(f.Format.nBlockAlign, f.Format.nChannels * f.Format.wBitsPerSample / 8);
        // Counts the bytes that follow the plain WAVEFORMATEX: 40 - 18 = 22.
        EXPECT_EQ(f.Format.cbSize, 22);
        EXPECT_EQ(f.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);

        ASSERT_EQ(store->GetValue(PKEY_Device_DeviceDesc, &v), S_OK);
        // The description must open the friendly name and be followed by " (", as "OSTREL PLAY
        // 1-2" is in "OSTREL PLAY 1-2 (VELMORA OSTREL)".
        EXPECT_EQ(name.rfind(win32::toUtf8(v.pwszVal) + " (", 0), 0u);
        PropVariantClear(&v);
        // Asking for a key without a value succeeds and leaves the variant empty, so callers have
        // to look at vt and not only at the result.
        ASSERT_EQ(store->GetValue(PKEY_AudioEndpoint_GUID, &v), S_OK);  // not held
        EXPECT_EQ(v.vt, VT_EMPTY);
    }
}

TEST_F(CoreAudio, TheTopologyWalkReachesEveryNamedNodeOfTheCard)
{
    const std::vector<std::string> cardNodes = {
        "Channels selection", "External out mute", "External out volume", "External in mute", "Analog in gain",
        "External in volume", "Mixer mute", "Mixer", "Clock sources", "Sampling rate"};
    const std::vector<std::string> micNodes = {"MIC preampli gain", "MIC Phantom supply", "MIC Enabled"};
    // A capture and a render endpoint of the first card must lead to the same set of nodes; the
    // second card shows the set without the microphone option.
    for (const char* name : {"OSTREL REC 1-2 (VELMORA OSTREL)", "OSTREL PLAY 3-4 (VELMORA OSTREL)",
                             "OSTREL REC 1-2 (2- VELMORA OSTREL)"}) {
        SCOPED_TRACE(name);
        ComPtr<IMMDevice> d;
        endpoint(name, d);
        ASSERT_TRUE(d);
        ComPtr<IDeviceTopology> t;
        cardTopology(d.get(), t);
        ASSERT_TRUE(t);
        auto found = nodes(t.get());
        for (const auto& n : cardNodes)
            EXPECT_TRUE(found.count(n)) << n;
        // The "2- " in the name marks the second card, which was started as plain "k1".
        bool mic = std::string(name).find("2- ") == std::string::npos;
        for (const auto& n : micNodes)
            EXPECT_EQ(found.count(n), mic ? 1u : 0u) << n;
        UINT subunits = 0;
        t->GetSubunitCount(&subunits);
        // Counts subunits of every kind, so it is higher than the number of names checked above.
        // The microphone option adds 19 - 14 = 5, of which three are checked by name.
        EXPECT_EQ(subunits, mic ? 19u : 14u);
        release(found);
    }
}

TEST_F(CoreAudio, DeviceSpecificNodesAnswerTheDriversRulesPerThread)
{
    ComPtr<IMMDevice> d;
    endpoint("OSTREL REC 1-2 (VELMORA OSTREL)", d);
    ASSERT_TRUE(d);
    ComPtr<IDeviceTopology> t;
    cardTopology(d.get(), t);
    ASSERT_TRUE(t);
    auto n = nodes(t.get());
    IDeviceSpecificProperty* selection = n["Channels selection"];
    // The map gives null for a name it lacks, so the test stops here instead of calling through a
    // null pointer.
    ASSERT_TRUE(selection && n["External out volume"] && n["MIC preampli gain"] && n["Mixer"]);

    // Types and ranges as the driver describes them.
    VARTYPE type;
    EXPECT_EQ(n["External out volume"]->GetType(&type), S_OK);
    EXPECT_EQ(type, VT_I4);
    EXPECT_EQ(n["External out mute"]->GetType(&type), S_OK);
    EXPECT_EQ(type, VT_BOOL);
    LONG lo, hi, step;
    // The limits are in the card's own units; the endpoint volume test below reads the same -901
    // and 122 as decibels times 65536.
    EXPECT_EQ(n["External out volume"]->Get4BRange(&lo, &hi, &step), S_OK);
    EXPECT_EQ(lo, -901);
    EXPECT_EQ(hi, 122);
    EXPECT_EQ(n["MIC preampli gain"]->Get4BRange(&lo, &hi, &step), S_OK);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 65);
    // A VT_BOOL node has no four-byte range to report.
    EXPECT_EQ(n["External out mute"]->Get4BRange(&lo, &hi, &step), E_INVALIDARG);

    // External volume: 122 is kept as 120; the selection names the channel.
    set(selection, 1);
    set(n["External out volume"], 122);
    EXPECT_EQ(get(n["External out volume"]), 120);
    set(selection, 0);
    set(n["External out volume"], -100);
    // Channel 0 takes -100 while channel 1 was set before it.
    EXPECT_EQ(get(n["External out volume"]), -100);
    set(selection, 1);
    // Channel 1 still has its 120, so the write of -100 went to the selected channel alone.
    EXPECT_EQ(get(n["External out volume"]), 120);

    // Microphone gain: 5 reads 0, 70 reads 65.
    for (auto [in, out] : {std::pair{5, 0}, {40, 40}, {70, 65}}) {
        set(selection, 1 << 16);
        set(n["MIC preampli gain"], in);
        set(selection, 1 << 16);
        // The selection 1 << 16 has 1 in its high half, the half that carries the input, and 0 in
        // its low half.
        EXPECT_EQ(get(n["MIC preampli gain"]), out) << in;
    }

    // A cross-point chosen on this thread; another thread's selection is its own.
    set(selection, 0x00030002);
    set(n["Mixer"], -60);
    // The thread uses the very same interface pointer, so only the calling thread can make the
    // difference. It is joined before this thread reads again, so the calls do not overlap.
    std::thread other([&] {
        // Not 0 at the start, so the 0 expected below has to come from the call.
        LONG word = 0x7EADBEEF;
        DWORD size = sizeof word;
        EXPECT_EQ(selection->GetValue(&word, &size), S_OK);
        EXPECT_EQ(word, 0);  // never selected on this thread
        // Differs from the 0x00030002 chosen outside; if the selection were shared, the check
        // after the join would read 0x00010001.
        LONG v = 0x00010001;
        EXPECT_EQ(selection->SetValue(&v, sizeof v, nullptr), S_OK);
    });
    other.join();
    EXPECT_EQ(get(selection), 0x00030002);
    // The level is read through this thread's selection, which still points at the cross-point
    // that was set to -60.
    EXPECT_EQ(get(n["Mixer"]), -60);

    // Bad input.
    LONG v = 0;
    // Two bytes cannot hold the four-byte value.
    DWORD size = 2;
    EXPECT_EQ(selection->GetValue(&v, &size), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(selection->GetValue(nullptr, &size), E_POINTER);
    EXPECT_EQ(selection->GetValue(&v, nullptr), E_POINTER);
    EXPECT_EQ(selection->SetValue(nullptr, 4, nullptr), E_POINTER);
    v = 0x00080000;  // input 8: refused
    EXPECT_TRUE(FAILED(selection->SetValue(&v, sizeof v, nullptr)));
    // The refused write must leave the earlier selection in place.
    EXPECT_EQ(get(selection), 0x00030002);
    release(n);
}

TEST_F(CoreAudio, EndpointVolumeReadsTheCardsScaleAsSixtyFourThousandthsOfADecibel)
{
    ComPtr<IMMDevice> d;
    endpoint("OSTREL PLAY 1-2 (2- VELMORA OSTREL)", d);
    ASSERT_TRUE(d);
    ComPtr<IAudioEndpointVolume> v;
    ASSERT_EQ(d->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, v.putVoid()), S_OK);
    ComPtr<IAudioMeterInformation> meter;
    // Only the activation of the meter is tested; no level is read from it.
    EXPECT_EQ(d->Activate(IID_IAudioMeterInformation, CLSCTX_ALL, nullptr, meter.putVoid()), S_OK);
    UINT channels = 0;
    ASSERT_EQ(v->GetChannelCount(&channels), S_OK);
    EXPECT_EQ(channels, 2u);
    float lo, hi, inc;
    ASSERT_EQ(v->GetVolumeRange(&lo, &hi, &inc), S_OK);
    // One unit is 1/65536 dB, so -901 is about -0.0137 dB. Dividing by a power of two keeps these
    // small whole numbers exact in a float.
    EXPECT_FLOAT_EQ(lo * 65536, -901);
    EXPECT_FLOAT_EQ(hi * 65536, 122);
    EXPECT_FLOAT_EQ(inc * 65536, 1);

    // Values the card keeps as they are; the top of the range, 122, would read back as 120 and is
    // tested separately below.
    for (int units : {-901, -60, 0, 120}) {
        ASSERT_EQ(v->SetChannelVolumeLevel(1, units / 65536.0f, nullptr), S_OK) << units;
        float db;
        ASSERT_EQ(v->GetChannelVolumeLevel(1, &db), S_OK);
        EXPECT_EQ(std::lround(db * 65536), units);
    }
    // The master level has to reach both channels, including channel 0, which the loop above did
    // not touch.
    ASSERT_EQ(v->SetMasterVolumeLevel(-30 / 65536.0f, nullptr), S_OK);
    float db0, db1;
    v->GetChannelVolumeLevel(0, &db0);
    v->GetChannelVolumeLevel(1, &db1);
    EXPECT_EQ(std::lround(db0 * 65536), -30);
    EXPECT_EQ(std::lround(db1 * 65536), -30);
    float scalar;
    // The top of the range is written, and the card keeps 120 of it, as
    // its volume nodes do.
    ASSERT_EQ(v->SetMasterVolumeLevelScalar(1.0f, nullptr), S_OK);
    v->GetMasterVolumeLevel(&db0);
    EXPECT_EQ(std::lround(db0 * 65536), 120);
    ASSERT_EQ(v->SetMasterVolumeLevelScalar(0.5f, nullptr), S_OK);
    v->GetMasterVolumeLevel(&db0);
    // -901 + 0.5 * 1023 = -389.5, which becomes -390.
    EXPECT_EQ(std::lround(db0 * 65536), -390);  // halfway from -901 to 122, rounded
    v->GetMasterVolumeLevelScalar(&scalar);
    // The way back gives (-390 + 901) / 1023 = 0.4995, so the rounding to whole units needs a
    // tolerance.
    EXPECT_NEAR(scalar, 0.5f, 0.001f);

    // Channels are 0 and 1, so 2 is the first invalid one.
    EXPECT_EQ(v->SetChannelVolumeLevel(2, 0, nullptr), E_INVALIDARG);
    // One unit above the upper limit of 122 is refused, not clamped to it.
    EXPECT_EQ(v->SetChannelVolumeLevel(0, 123 / 65536.0f, nullptr), E_INVALIDARG);
    EXPECT_EQ(v->SetMasterVolumeLevelScalar(1.5f, nullptr), E_INVALIDARG);
    EXPECT_EQ(v->GetChannelVolumeLevel(0, nullptr), E_POINTER);

    BOOL mute = TRUE;
    // Brings the mute to a known state. Which success code comes back depends on what it was
    // before, so S_OK and S_FALSE are both accepted.
    ASSERT_TRUE(SUCCEEDED(v->SetMute(FALSE, nullptr)));
    EXPECT_EQ(v->SetMute(TRUE, nullptr), S_OK);
    // S_FALSE tells that the mute was already in the requested state.
    EXPECT_EQ(v->SetMute(TRUE, nullptr), S_FALSE);
    ASSERT_EQ(v->GetMute(&mute), S_OK);
    EXPECT_TRUE(mute);
    // Also leaves the shared machine unmuted for the tests that follow.
    EXPECT_EQ(v->SetMute(FALSE, nullptr), S_OK);
    ASSERT_EQ(v->GetMute(&mute), S_OK);
    EXPECT_FALSE(mute);
}

TEST_F(CoreAudio, BadCallsGetTheDocumentedResults)
{
    ComPtr<IMMDeviceCollection> c;
    // A mask without any state is an error, not an empty collection.
    EXPECT_EQ(enumerator_->EnumAudioEndpoints(eAll, 0, c.put()), E_INVALIDARG);
    EXPECT_EQ(enumerator_->EnumAudioEndpoints(EDataFlow(7), DEVICE_STATE_ACTIVE, c.put()), E_INVALIDARG);
    EXPECT_EQ(enumerator_->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, nullptr), E_POINTER);
    ComPtr<IMMDevice> d;
    EXPECT_EQ(enumerator_->GetDevice(u"{0.0.0.00000000}.{nothing}", d.put()), E_NOTFOUND);
    EXPECT_EQ(enumerator_->GetDevice(nullptr, d.put()), E_POINTER);
    ASSERT_EQ(enumerator_->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, c.put()), S_OK);
    EXPECT_EQ(c->Item(99, d.put()), E_INVALIDARG);
    ASSERT_EQ(c->Item(0, d.put()), S_OK);
    // Not null at the start, to show that a refused Activate clears the output.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(d->Activate(IID_IMMDeviceEnumerator, CLSCTX_ALL, nullptr, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(d->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(d->QueryInterface(IID_IAudioClient, &p), E_NOINTERFACE);
    ComPtr<IPropertyStore> store;
    // The store is opened for reading only; asking for write access is refused at once.
    EXPECT_EQ(d->OpenPropertyStore(STGM_READWRITE, store.put()), E_ACCESSDENIED);
    // COM needs an apartment on the thread.
    std::thread([] {
        // The CoInitializeEx in SetUp covers only the thread that runs the test, so this new
        // thread has no apartment.
        void* e = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &e),
                  CO_E_NOTINITIALIZED);
    }).join();
    void* e = nullptr;
    // A known class with an interface it lacks gives E_NOINTERFACE, while an ID that is no class
    // at all, here an interface's, gives REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IAudioClient, &e), E_NOINTERFACE);
    EXPECT_EQ(CoCreateInstance(IID_IAudioClient, nullptr, CLSCTX_ALL, IID_IUnknown, &e), REGDB_E_CLASSNOTREG);
}

}  // namespace

namespace {

// Stands outside the fixture and starts a machine of its own, because taking a card away would
// break the counts in the tests that share one.
TEST(CoreAudioRemoval, ARemovedCardsEndpointsLeaveTheActiveSetAndTheirControlsFail)
{
    MachineProcess m({"k1", "k1"});
    {
        ComPtr<IMMDeviceEnumerator> e;
        connectTo(m, e);
        auto count = [&](DWORD mask) {
            ComPtr<IMMDeviceCollection> c;
            EXPECT_EQ(e->EnumAudioEndpoints(eAll, mask, c.put()), S_OK);
            UINT n = 0;
            c->GetCount(&n);
            return n;
        };
        // Two cards with four endpoints each and two on board: 2 * 4 + 2 = 10.
        ASSERT_EQ(count(DEVICE_STATE_ACTIVE), 10u);  // with the on-board device's two
        // The second card's first render endpoint and its selection node.
        ComPtr<IMMDeviceCollection> c;
        ASSERT_EQ(e->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, c.put()), S_OK);
        ComPtr<IMMDevice> d;
        UINT n = 0;
        c->GetCount(&n);
        for (UINT i = 0; i < n; ++i) {
            ASSERT_EQ(c->Item(i, d.put()), S_OK);
            if (friendlyName(d.get()) == "OSTREL PLAY 1-2 (2- VELMORA OSTREL)")
                break;
            // Leaves d null when no name matches, which the ASSERT after the loop relies on.
            d.reset();
        }
        ASSERT_TRUE(d);
        ComPtr<IDeviceTopology> t;
        cardTopology(d.get(), t);
        ASSERT_TRUE(t);
        ComPtr<ISubunit> s;
        ComPtr<IPart> part;
        ComPtr<IDeviceSpecificProperty> selection;
        // The first device-specific node.
        for (UINT i = 0; !selection && SUCCEEDED(t->GetSubunit(i, s.put())); ++i) {
            ASSERT_EQ(s->QueryInterface(IID_IPart, part.putVoid()), S_OK);
            // The result is not checked, since other kinds of node refuse; selection then stays
            // null and the loop goes on until a node accepts or the index runs past the last
            // subunit.
            part->Activate(CLSCTX_ALL, IID_IDeviceSpecificProperty, selection.putVoid());
        }
        ASSERT_TRUE(selection);

        // Cards are counted from 0, so this takes away the second one, to which d and selection
        // belong.
        ASSERT_EQ(m.control("remove 1"), "ok");
        // The four endpoints of the removed card move from one state to the other: 10 - 4 = 6
        // remain active.
        EXPECT_EQ(count(DEVICE_STATE_ACTIVE), 6u);
        EXPECT_EQ(count(DEVICE_STATE_NOTPRESENT), 4u);
        DWORD state = 0;
        // The device object obtained earlier keeps working and reports the new state.
        EXPECT_EQ(d->GetState(&state), S_OK);
        EXPECT_EQ(state, DWORD(DEVICE_STATE_NOTPRESENT));
        LONG v = 0;
        DWORD size = sizeof v;
        // The property was obtained before the removal; a call on it now has to tell that the
        // device is gone.
        EXPECT_EQ(selection->GetValue(&v, &size), AUDCLNT_E_DEVICE_INVALIDATED);
        ComPtr<IAudioEndpointVolume> volume;
        // Activation itself fails, so no volume object is handed out for an absent device.
        EXPECT_EQ(d->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, volume.putVoid()),
                  AUDCLNT_E_DEVICE_INVALIDATED);
        LPWSTR id = nullptr;
        ASSERT_EQ(d->GetId(&id), S_OK);
        ComPtr<IMMDevice> again;
        EXPECT_EQ(e->GetDevice(id, again.put()), S_OK);  // still known, not present
        CoTaskMemFree(id);
    }
    // Comes after the inner block, whose end releases every interface pointer taken above.
    CoUninitialize();
}

}  // namespace
