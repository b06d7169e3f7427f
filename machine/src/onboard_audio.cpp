/*
 * Builds a small PortCls adapter from static descriptor tables and two miniports, and runs it on a
 * bus device of the host. start() writes the pin names, creates the driver, calls its AddDevice
 * and sends the start request; PortCls then calls startDevice, which registers a topology and a
 * wave subdevice and joins them pin to pin. The tables and the joining code refer to pins and
 * nodes by index alone, so a change of order in one place must be followed in the others. stop()
 * takes everything down again, from the device to the bus.
 */
#include "onboard_audio.h"

#include "nthost/device.h"
#include "nthost/io.h"
#include <cstdio>
#include <cstring>

#include "nthost/io.h"
#include "portcls.h"

namespace machine {

namespace {

// The line pins' name GUIDs, bound to their display names below as the
// device's installation data would.
constexpr GUID kSpeakersName = {0x4E0A2B10, 0x6F3C, 0x4D2A, {0x9B, 0x51, 0x0E, 0x7D, 0x1A, 0x22, 0x53, 0x01}};
constexpr GUID kMicrophoneName = {0x4E0A2B11, 0x6F3C, 0x4D2A, {0x9B, 0x51, 0x0E, 0x7D, 0x1A, 0x22, 0x53, 0x01}};

// The connector types (the platform's KSNODETYPE_SPEAKER and _MICROPHONE).
constexpr GUID kSpeakerType = {0xDFF21CE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kMicrophoneType = {0xDFF21BE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// Minimum and maximum are equal throughout, so the range stands for exactly one format. FormatSize
// covers the whole audio structure, because the pin table points only at its leading KSDATARANGE
// and a reader needs the size to know that more follows.
KSDATARANGE_AUDIO stereo48k()
{
    KSDATARANGE_AUDIO r{};
    r.DataRange.FormatSize = sizeof r;
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    r.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    r.MaximumChannels = 2;
    r.MinimumBitsPerSample = r.MaximumBitsPerSample = 16;
    r.MinimumSampleFrequency = r.MaximumSampleFrequency = 48000;
    return r;
}
KSDATARANGE_AUDIO kWaveRange = stereo48k();
PKSDATARANGE kWaveRanges[] = {&kWaveRange.DataRange};

KSDATARANGE analogRange()
{
    KSDATARANGE r{};
    r.FormatSize = sizeof r;
    r.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    r.SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
    r.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    return r;
}
KSDATARANGE kAnalogRange = analogRange();
PKSDATARANGE kAnalogRanges[] = {&kAnalogRange};

// The instance count serves as both the global and the per-filter limit: 1 for a pin that a
// program may open as a stream, 0 for a bridge or connector pin. The range count is fixed at 1, so
// each list passed in needs at least one entry.
PCPIN_DESCRIPTOR pin(ULONG instances, PKSDATARANGE* ranges, KSPIN_DATAFLOW flow, KSPIN_COMMUNICATION c,
                     const GUID* category, const GUID* name = nullptr)
{
    PCPIN_DESCRIPTOR p{};
    p.MaxGlobalInstanceCount = p.MaxFilterInstanceCount = instances;
    p.KsPinDescriptor.DataRangesCount = 1;
    p.KsPinDescriptor.DataRanges = ranges;
    p.KsPinDescriptor.DataFlow = flow;
    p.KsPinDescriptor.Communication = c;
    p.KsPinDescriptor.Category = category;
    p.KsPinDescriptor.Name = name;
    return p;
}

// Wave: render stream 0 → DAC → bridge 1; bridge 2 → ADC → capture stream 3.
const PCPIN_DESCRIPTOR kWavePins[] = {
    pin(1, kWaveRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, &KSNODETYPE_LINE_CONNECTOR),
    pin(0, kWaveRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO),
    pin(0, kWaveRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO),
    pin(1, kWaveRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, &PINNAME_CAPTURE),
};
// The position is the node's number in the connections below: 0 is the DAC, 1 the ADC.
const PCNODE_DESCRIPTOR kWaveNodes[] = {{0, nullptr, &KSNODETYPE_DAC, nullptr}, {0, nullptr, &KSNODETYPE_ADC, nullptr}};
// Each entry reads from-node, from-pin, to-node, to-pin, with PCFILTER_NODE for the filter's own
// pins. On a node, pin 1 is the input and pin 0 the output. So {PCFILTER_NODE, 0, 0, 1} takes
// render pin 0 into the DAC, and {0, 0, PCFILTER_NODE, 1} takes the DAC's output to bridge pin 1.
const PCCONNECTION_DESCRIPTOR kWaveConnections[] = {
    {PCFILTER_NODE, 0, 0, 1}, {0, 0, PCFILTER_NODE, 1}, {PCFILTER_NODE, 2, 1, 1}, {1, 0, PCFILTER_NODE, 3}};
// The counts (4 pins, 2 nodes, 4 connections) are written by hand and must be changed together
// with the tables.
const PCFILTER_DESCRIPTOR kWaveFilter = {
    0, nullptr, sizeof(PCPIN_DESCRIPTOR), 4, kWavePins, sizeof(PCNODE_DESCRIPTOR), 2, kWaveNodes, 4, kWaveConnections,
    0, nullptr};

// Topology: bridge 0 → speakers 1; microphone 2 → bridge 3; no nodes.
const PCPIN_DESCRIPTOR kTopologyPins[] = {
    pin(0, kAnalogRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO),
    pin(0, kAnalogRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &kSpeakerType, &kSpeakersName),
    pin(0, kAnalogRanges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &kMicrophoneType, &kMicrophoneName),
    pin(0, kAnalogRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO),
};
// With no nodes between them, the filter's pins are joined directly, 0 to 1 and 2 to 3.
const PCCONNECTION_DESCRIPTOR kTopologyConnections[] = {{PCFILTER_NODE, 0, PCFILTER_NODE, 1},
                                                        {PCFILTER_NODE, 2, PCFILTER_NODE, 3}};
const PCFILTER_DESCRIPTOR kTopologyFilter = {
    0, nullptr, sizeof(PCPIN_DESCRIPTOR), 4, kTopologyPins, sizeof(PCNODE_DESCRIPTOR), 0, nullptr, 2,
    kTopologyConnections, 0, nullptr};

// The wave filter's miniport. It keeps no state of its own: it hands out the static description
// and the one format, and the port does the rest.
class WaveMiniport : public IMiniportWaveRT, public CUnknown {
public:
    WaveMiniport() : CUnknown(nullptr) {}
    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override
    {
        if (iid == IID_IMiniport || iid == IID_IMiniportWaveRT) {
            *object = static_cast<IMiniportWaveRT*>(this);
            // The pointer handed out counts as a reference that the caller releases. Interfaces
            // not named here are left to CUnknown.
            AddRef();
            return STATUS_SUCCESS;
        }
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    NTSTATUS Init(PUNKNOWN, PRESOURCELIST, PPORTWAVERT) override { return STATUS_SUCCESS; }
    // The interface asks for a non-const pointer, hence the cast; the table is static, so the
    // pointer stays valid after the miniport is gone.
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* d) override
    {
        *d = const_cast<PPCFILTER_DESCRIPTOR>(&kWaveFilter);
        return STATUS_SUCCESS;
    }
    // Its one format: 48 kHz, 16 bits, stereo.
    NTSTATUS DataRangeIntersection(ULONG, PKSDATARANGE client, PKSDATARANGE, ULONG length, PVOID result,
                                   PULONG resultLength) override
    {
        *resultLength = sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE);
        // The needed size is already stored by now, so a caller can ask with length 0, read the
        // size from resultLength and call again with a buffer that fits. A length that is neither
        // 0 nor enough is an error.
        if (length == 0)
            return STATUS_BUFFER_OVERFLOW;
        if (length < sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE))
            return STATUS_BUFFER_TOO_SMALL;
        // A client range shorter than the audio structure cannot describe an audio format, so
        // there is nothing to match.
        if (client->FormatSize < sizeof(KSDATARANGE_AUDIO))
            return STATUS_NO_MATCH;
        auto* f = static_cast<PKSDATAFORMAT_WAVEFORMATEXTENSIBLE>(result);
        *f = {};
        // The type GUIDs are the same for a range and a format, so the header is copied and only
        // its sizes are set anew.
        f->DataFormat = kWaveRange.DataRange;
        f->DataFormat.FormatSize = sizeof *f;
        f->DataFormat.SampleSize = 4;
        // Two channels of 16 bits make 4 bytes a frame, and 48000 frames make 192000 bytes a
        // second. The last number, 22, is the size of the extensible part that follows the basic
        // wave format.
        f->WaveFormatExt.Format = {WAVE_FORMAT_EXTENSIBLE, 2, 48000, 48000 * 4, 4, 16, 22};
        f->WaveFormatExt.Samples.wValidBitsPerSample = 16;
        // Bits 0 and 1, front left and front right, one for each of the two channels.
        f->WaveFormatExt.dwChannelMask = 3;
        f->WaveFormatExt.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        return STATUS_SUCCESS;
    }
    // Nothing plays or records on this device.
    NTSTATUS NewStream(IMiniportWaveRTStream**, IPortWaveRTStream*, ULONG, BOOLEAN, PKSDATAFORMAT) override
    {
        return STATUS_NOT_SUPPORTED;
    }
    NTSTATUS GetDeviceDescription(PDEVICE_DESCRIPTION) override { return STATUS_SUCCESS; }
};

// The topology filter's counterpart of WaveMiniport, equally without state; it differs in its
// interface and its table.
class TopologyMiniport : public IMiniportTopology, public CUnknown {
public:
    TopologyMiniport() : CUnknown(nullptr) {}
    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override
    {
        if (iid == IID_IMiniport || iid == IID_IMiniportTopology) {
            *object = static_cast<IMiniportTopology*>(this);
            AddRef();
            return STATUS_SUCCESS;
        }
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    NTSTATUS Init(PUNKNOWN, PRESOURCELIST, PPORTTOPOLOGY) override { return STATUS_SUCCESS; }
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* d) override
    {
        *d = const_cast<PPCFILTER_DESCRIPTOR>(&kTopologyFilter);
        return STATUS_SUCCESS;
    }
    NTSTATUS DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) override
    {
        // The pins here are analog and allow no instances, so there is no stream format to work
        // out.
        return STATUS_NOT_IMPLEMENTED;
    }
};

// A port with its miniport, registered as the named subdevice.
PUNKNOWN registerSubdevice(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST resources, REFCLSID portClass,
                           CUnknown* miniport, PCWSTR name)
{
    PPORT port = nullptr;
    if (!NT_SUCCESS(PcNewPort(&port, portClass)))
        return nullptr;
    PUNKNOWN m = miniport->NonDelegatingUnknown();
    // A new CUnknown starts with a count of zero, so this reference keeps the miniport alive
    // during Init. After the Release below, the port's own reference is what holds it; if the port
    // took none, the miniport is deleted there.
    m->AddRef();
    NTSTATUS status = port->Init(device, irp, m, nullptr, resources);
    m->Release();
    // Registration is tried only after a good Init, and the single test below covers a failure of
    // either.
    if (NT_SUCCESS(status))
        status = PcRegisterSubdevice(device, name, port);
    if (!NT_SUCCESS(status)) {
        port->Release();
        return nullptr;
    }
    return port;  // the caller's reference
}

// The start callback given to PcAddAdapterDevice. Both subdevices are attempted before the result
// is judged, and the start succeeds only when both exist.
NTSTATUS startDevice(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST resources)
{
    PUNKNOWN topology = registerSubdevice(device, irp, resources, CLSID_PortTopology,
                                          new (NonPagedPoolNx, PoolTag("MbTp")) TopologyMiniport, u"Topology");
    PUNKNOWN wave = registerSubdevice(device, irp, resources, CLSID_PortWaveRT,
                                      new (NonPagedPoolNx, PoolTag("MbWv")) WaveMiniport, u"Wave");
    NTSTATUS status = topology && wave ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(status)) {
        // Wave pin 1, behind the DAC, feeds topology pin 0 and so the speakers; topology pin 3,
        // behind the microphone, feeds wave pin 2 and so the ADC.
        PcRegisterPhysicalConnection(device, wave, 1, topology, 0);
        PcRegisterPhysicalConnection(device, topology, 3, wave, 2);
    }
    // Drops the references that registerSubdevice returned, also when only one of the two was
    // made.
    if (topology)
        topology->Release();
    if (wave)
        wave->Release();
    return status;
}

// The 2 is the largest number of subdevices the adapter may register, so a third one needs a
// higher number here. The 0 asks for the default device extension size.
NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) { return PcAddAdapterDevice(driver, pdo, startDevice, 2, 0); }

// Stands in for a configuration space: each read gives zeros and reports the full length as read.
class NoConfig : public nthost::ConfigSpace {
public:
    uint32_t readConfig(uint32_t, void* buffer, uint32_t length) override
    {
        std::memset(buffer, 0, length);
        return length;
    }
};

void setName(const GUID& guid, const char16_t* name)
{
    // Two braces, 32 hexadecimal digits and four dashes make 38 characters, plus the terminating
    // NUL.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(guid.Data1),
                  unsigned(guid.Data2), unsigned(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    std::u16string key = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories\\";
    // The text is plain ASCII, so widening it one character at a time is enough.
    for (const char* p = text; *p; ++p)
        key += char16_t(*p);
    nthost::registry::setString(key, u"Name", name);
}

}  // namespace

// The bus device is given a pointer to config, so config is declared before bus and is destroyed
// after it.
struct OnboardAudio::Impl {
    NoConfig config;
    std::unique_ptr<nthost::BusDevice> bus;
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT top = nullptr;
};

OnboardAudio::OnboardAudio() : impl_(std::make_unique<Impl>()) {}
OnboardAudio::~OnboardAudio() { stop(); }

const char* OnboardAudio::instanceId() { return "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0897&SUBSYS_10438445&REV_1000\\4&2B3F4D1&0&0001"; }
const char* OnboardAudio::service() { return "HdAudAddService"; }
const char* OnboardAudio::description() { return "High Definition Audio Device"; }

// A failure returns null without undoing the earlier steps; the driver and the bus device stay in
// impl_ until stop() or the destructor clears them.
PDEVICE_OBJECT OnboardAudio::start()
{
    setName(kSpeakersName, u"Speakers");
    setName(kMicrophoneName, u"Microphone");
    nthost::BusDeviceConfig c;
    c.config = &impl_->config;
    c.messageCount = 0;
    impl_->bus = std::make_unique<nthost::BusDevice>(c);
    impl_->driver = nthost::io::createDriver(u"HdAudAddService");
    if (!NT_SUCCESS(PcInitializeAdapterDriver(impl_->driver, nullptr, addDevice)) ||
        !NT_SUCCESS(impl_->driver->DriverExtension->AddDevice(impl_->driver, impl_->bus->pdo())))
        return nullptr;
    // AddDevice has attached the adapter's device object to the bus device's, so the start request
    // is sent to that one.
    PDEVICE_OBJECT top = impl_->bus->pdo()->AttachedDevice;
    IO_STACK_LOCATION s{};
    s.MajorFunction = IRP_MJ_PNP;
    s.MinorFunction = IRP_MN_START_DEVICE;
    s.Parameters.StartDevice.AllocatedResources = impl_->bus->rawResources();
    s.Parameters.StartDevice.AllocatedResourcesTranslated = impl_->bus->translatedResources();
    if (!NT_SUCCESS(nthost::io::sendSync(top, s).Status))
        return nullptr;
    impl_->top = top;
    return top;
}

// The remove request runs the driver's code, so the driver is deleted after it, and the bus device
// under the stack goes last. Each handle is cleared once used, so a second call, such as the
// destructor's, does nothing.
void OnboardAudio::stop()
{
    if (impl_->top) {
        IO_STACK_LOCATION s{};
        s.MajorFunction = IRP_MJ_PNP;
        s.MinorFunction = IRP_MN_REMOVE_DEVICE;
        nthost::io::sendSync(impl_->top, s);
        impl_->top = nullptr;
    }
    if (impl_->driver) {
        nthost::io::deleteDriver(impl_->driver);
        impl_->driver = nullptr;
    }
    impl_->bus.reset();
}

}  // namespace machine
