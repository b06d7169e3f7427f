// Built without RTTI, like the driver classes it derives from and calls.
#include "wave_rig.h"

#include <cstring>
#include <string>

#include "nthost/io.h"
#include "stream/miniport_interfaces.h"
#include "stream/wave_miniport.h"

namespace rig {

// ---- the card's stream operations -------------------------------------------------------

StreamOpsCard::Open* StreamOpsCard::find(const StreamId& id)
{
    // Only the endpoint index and the direction identify a stream. The result points into the
    // vector, so a later open or close can invalidate it.
    for (auto& o : open)
        if (o.id.endpointIndex == id.endpointIndex && o.id.isPlayback == id.isPlayback)
            return &o;
    return nullptr;
}

NTSTATUS StreamOpsCard::openStream(const StreamId* id, IStreamProgress* progress, StreamAudioBuffer* buffer,
                                   const StreamFormat* format)
{
    // Logged before the arguments are checked, so refused calls appear in the list too.
    calls.push_back("open");
    if (!id || !progress || !buffer || !format)
        return STATUS_INVALID_PARAMETER;
    // A duplicate is refused before the rig is asked, so one entry here matches one successful
    // rig_.openStream.
    if (find(*id))
        return STATUS_RESOURCE_IN_USE;
    NTSTATUS status = rig_.openStream(id->isPlayback != 0, format->wave.Format.nSamplesPerSec);
    if (!NT_SUCCESS(status))
        return status;
    // The buffer and format descriptions are copied, but progress is kept as a bare pointer with
    // no reference taken here. Frames can be reported to it until the entry is erased.
    open.push_back({*id, progress, *buffer, *format, false});
    return STATUS_SUCCESS;
}

NTSTATUS StreamOpsCard::closeStream(const StreamId* id)
{
    calls.push_back("close");
    // Closing a stream that is not open falls through to success; one still marked running is
    // refused and stays open, so stop must come before close.
    for (auto it = open.begin(); it != open.end(); ++it)
        if (it->id.endpointIndex == id->endpointIndex && it->id.isPlayback == id->isPlayback) {
            if (it->running)
                return STATUS_INVALID_PARAMETER;
            open.erase(it);
            rig_.closeStream(id->isPlayback != 0);
            // The erase has invalidated the iterator, so the loop must end here.
            break;
        }
    return STATUS_SUCCESS;
}

NTSTATUS StreamOpsCard::startStream(const StreamId* id)
{
    calls.push_back("start");
    Open* o = find(*id);
    if (!o)
        return STATUS_INVALID_PARAMETER;
    o->running = true;
    return STATUS_SUCCESS;
}

NTSTATUS StreamOpsCard::stopStream(const StreamId* id)
{
    calls.push_back("stop");
    Open* o = find(*id);
    if (!o)
        return STATUS_INVALID_PARAMETER;
    o->running = false;
    return STATUS_SUCCESS;
}

void StreamOpsCard::moveFrames(const StreamId& id, ULONG frames)
{
    Open* o = find(id);
    if (!o)
        return;
    KIRQL old;
    // Raised once around the whole batch, with one onFrameMoved call per frame: 48 frames make 48
    // calls, and 0 makes none. The running flag is not consulted.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (ULONG i = 0; i < frames; ++i)
        o->progress->onFrameMoved();
    KeLowerIrql(old);
}

// ---- the adapter device ------------------------------------------------------------------

struct WaveRig::Config : nthost::ConfigSpace {
    uint32_t readConfig(uint32_t, void* buffer, uint32_t length) override
    {
        std::memset(buffer, 0, length);
        return length;
    }
};

namespace {

// Starting registers no subdevices; addPort does that later, once it has a port and a miniport.
NTSTATUS startNothing(PDEVICE_OBJECT, PIRP, PRESOURCELIST) { return STATUS_SUCCESS; }
// At most 4 subdevices fit on the device; the 0 asks PortCls for its default extension size.
NTSTATUS addDevice(PDRIVER_OBJECT d, PDEVICE_OBJECT pdo) { return PcAddAdapterDevice(d, pdo, startNothing, 4, 0); }

}  // namespace

void WaveRig::makeDevice()
{
    // The bus device is given a raw pointer to this, so it must exist first and outlive bus_.
    config_ = std::make_unique<Config>();
    nthost::BusDeviceConfig c;
    c.config = config_.get();
    c.busNumber = 9;
    bus_ = std::make_unique<nthost::BusDevice>(c);
    driver_ = nthost::io::createDriver(u"ostrel_driver_ks");
    PcInitializeAdapterDriver(driver_, nullptr, addDevice);
    // Calls the driver's AddDevice routine directly, in the role of the PnP manager; the device it
    // attaches above the PDO is then read back as fdo_.
    driver_->DriverExtension->AddDevice(driver_, bus_->pdo());
    fdo_ = bus_->pdo()->AttachedDevice;
}

NTSTATUS WaveRig::addPort(PUNKNOWN adapter, ULONG pair, USHORT endpointIndex, USHORT channels, const char16_t* name)
{
    PPORT port = nullptr;
    PcNewPort(&port, CLSID_PortWaveRT);
    PUNKNOWN miniport = nullptr;
    NTSTATUS status = CreateMiniportWaveRTOstrel(&miniport, CLSID_PortWaveRT, nullptr, NonPagedPoolNx);
    if (NT_SUCCESS(status)) {
        IOstrelWaveMiniport* wave = nullptr;
        miniport->QueryInterface(IID_IOstrelWaveMiniport, reinterpret_cast<PVOID*>(&wave));
        // The pair is set before Init, so the miniport already knows its endpoint and channel
        // count when the port initialises it.
        wave->setPair(pair, endpointIndex, channels);
        wave->Release();
        status = port->Init(fdo_, nullptr, miniport, adapter, nullptr);
        // The creation reference is kept whether or not Init succeeded, and the destructor
        // releases it. The first miniport is the one miniport() hands out.
        if (!miniport_)
            miniport_ = miniport;
        else
            moreMiniports_.push_back(miniport);
    }
    if (NT_SUCCESS(status))
        status = PcRegisterSubdevice(fdo_, name, port);
    // Drops only the creation reference; a registered port lives on through the one PortCls holds.
    port->Release();
    return status;
}

WaveRig::WaveRig(ULONG pair, USHORT endpointIndex, USHORT channels) : card_(k1Config())
{
    // On failure initStatus_ keeps its initial STATUS_UNSUCCESSFUL and the device pointers stay
    // null, which the destructor allows for.
    if (!NT_SUCCESS(card_.start()))
        return;
    makeDevice();
    IOstrelCard* inner = nullptr;
    card_.unknown()->QueryInterface(IID_IOstrelCard, reinterpret_cast<PVOID*>(&inner));
    ops_ = new StreamOpsCard(inner, card_);
    inner->Release();
    // The double is passed as the adapter object, so the miniport's stream calls reach it instead
    // of the card.
    initStatus_ = addPort(ops_, pair, endpointIndex, channels, u"Wave1");
}

WaveRig::WaveRig(const Real& real) : card_(real.config)
{
    initStatus_ = card_.start();
    if (!NT_SUCCESS(initStatus_))
        return;
    makeDevice();
    const USHORT channels = USHORT(card_.card()->channelsPerEndpoint());
    // Stops at the first failure, leaving that status in initStatus_. Names count from 1 but pairs
    // and endpoints from 0: k = 1 gives "Wave2" on pair 1, endpoint 1.
    for (ULONG k = 0; k < real.pairs && NT_SUCCESS(initStatus_); ++k) {
        std::u16string name = u"Wave";
        for (char d : std::to_string(k + 1))
            name += char16_t(d);
        initStatus_ = addPort(card_.unknown(), k, USHORT(k), channels, name.c_str());
    }
}

void WaveRig::step(unsigned descriptors)
{
    const ULONG frames = card_.card()->hwLatency();
    for (unsigned i = 0; i < descriptors; ++i) {
        card_.sim().advance(frames);
        // Waiting inside the loop keeps descriptors from piling up; a single larger advance would
        // let several complete before the DPC ran.
        nthost::quiesce();
    }
}

WaveRig::~WaveRig()
{
    // The device is removed first, while the miniports, the double and the card it uses still
    // exist; the references held here are dropped only afterwards.
    if (fdo_) {
        IO_STACK_LOCATION s{};
        s.MajorFunction = IRP_MJ_PNP;
        s.MinorFunction = IRP_MN_REMOVE_DEVICE;
        nthost::io::sendSync(fdo_, s);
    }
    if (miniport_)
        miniport_->Release();
    for (PUNKNOWN m : moreMiniports_)
        m->Release();
    if (ops_)
        ops_->Release();
    if (driver_)
        nthost::io::deleteDriver(driver_);
    bus_.reset();
}

PFILE_OBJECT WaveRig::openFilter(NTSTATUS* status, const char16_t* name)
{
    // A local takes the status, so callers may pass null.
    NTSTATUS s;
    PFILE_OBJECT f = nthost::portcls::openFilter(fdo_, name, &s);
    if (status)
        *status = s;
    return f;
}

PFILE_OBJECT WaveRig::createPin(PFILE_OBJECT filter, ULONG pin, const KSDATAFORMAT* format, NTSTATUS* status)
{
    return nthost::portcls::createPin(fdo_, filter, pin, format, status);
}

NTSTATUS WaveRig::setState(PFILE_OBJECT pin, KSSTATE state)
{
    KSPROPERTY p = ksProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET);
    return property(pin, &p, sizeof p, &state, sizeof state);
}

ULONG WaveRig::state(PFILE_OBJECT pin)
{
    KSPROPERTY p = ksProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE);
    ULONG s = 0xFF;  // not a state: the answer must overwrite it
    property(pin, &p, sizeof p, &s, sizeof s);
    return s;
}

NTSTATUS WaveRig::allocate(PFILE_OBJECT pin, ULONG bytes, KSRTAUDIO_BUFFER* out, ULONG notifications)
{
    // The longer structure serves both requests, since it begins with the same fields as the plain
    // one. The base address stays null, which states no preference.
    KSRTAUDIO_BUFFER_PROPERTY_WITH_NOTIFICATION b{};
    b.Property = ksProperty(KSPROPSETID_RtAudio,
                            notifications ? KSPROPERTY_RTAUDIO_BUFFER_WITH_NOTIFICATION : KSPROPERTY_RTAUDIO_BUFFER);
    b.RequestedBufferSize = bytes;
    b.NotificationCount = notifications;
    return property(pin, &b, sizeof b, out, sizeof *out);
}

NTSTATUS WaveRig::position(PFILE_OBJECT pin, KSAUDIO_POSITION* out)
{
    KSPROPERTY p = ksProperty(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION);
    return property(pin, &p, sizeof p, out, sizeof *out);
}

KSDATAFORMAT_WAVEFORMATEXTENSIBLE waveFormat(USHORT channels, USHORT container, USHORT valid, ULONG rate, bool extensible)
{
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE f{};
    f.DataFormat.FormatSize = extensible ? sizeof f : ULONG(sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX));
    f.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    f.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    f.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    // Sizes follow the container, not the valid bits: 2 channels of 24 valid bits in 32 give 2 *
    // 32 / 8 = 8 bytes a frame, or 384000 bytes a second at 48000.
    USHORT align = USHORT(channels * container / 8);
    f.WaveFormatExt.Format = {USHORT(extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM), channels, rate, rate * align,
                              align, container, USHORT(extensible ? 22 : 0)};
    // Filled in for the plain format as well, where these fields lie beyond FormatSize.
    f.WaveFormatExt.Samples.wValidBitsPerSample = valid;
    // 3 is front left plus front right, 4 is front centre; every count other than 2 gets the mono
    // mask.
    f.WaveFormatExt.dwChannelMask = channels == 2 ? 3 : 4;
    f.WaveFormatExt.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return f;
}

KSPROPERTY ksProperty(const GUID& set, ULONG id, ULONG flags)
{
    KSPROPERTY p{};
    p.Set = set;
    p.Id = id;
    p.Flags = flags;
    return p;
}

}  // namespace rig
