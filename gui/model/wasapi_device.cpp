/*
 * Examines one audio endpoint at construction and afterwards reads and writes its topology nodes
 * by name. The friendly name yields the card, pair and type, and the topology walk stores one
 * handle per node name it recognises. A failing step is reported and the later ones are skipped,
 * so their members stay null or at their defaults. Later accesses first write the channel
 * selection and then use the node's handle.
 */
#include "wasapi_device.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

#include "com_ref.h"
#include "error.h"
#include "functiondiscoverykeys_devpkey.h"
#include "objbase.h"
#include "report_error.h"
#include "wasapi_device_name.h"

namespace {

const QString wasapiTitle = QStringLiteral("WASAPI");

// Throws on failure codes; success codes other than S_OK, such as S_FALSE, pass.
void check(HRESULT hr, const char* text, Severity severity = Severity::Fatal)
{
    if (FAILED(hr))
        throw Error(severity, wasapiTitle, QString::fromLatin1(text));
}

// The result is a copy, so the caller may free the source afterwards. The cast works because
// wchar_t has 16 bits on Windows.
QString fromWide(LPCWSTR text)
{
    return text ? QString::fromUtf16(reinterpret_cast<const ushort*>(text)) : QString();
}

// Takes the pointer by reference to null it, so a second call on the same member does nothing.
template <class T>
void release(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

}  // namespace

WasapiDevice::WasapiDevice(IMMDevice* device, QObject* parent) : QObject(parent), device_(device)
{
    if (device_)
        device_->AddRef();
    // An Error must not leave the constructor: C++ would then skip the destructor, and the
    // interfaces, format and events obtained so far would leak.
    try {
        examine();
    } catch (const Error& e) {
        reportError(e);
    }
}

WasapiDevice::~WasapiDevice()
{
    // After a partial examination either event can still be null.
    if (audioClientEvent_)
        CloseHandle(audioClientEvent_);
    if (shutdownEvent_)
        CloseHandle(shutdownEvent_);
    // Accepts null, and matches the CoTaskMemAlloc in readProperties() and the one setFormat()
    // demands.
    CoTaskMemFree(format_);
    release(endpointVolume_);
    release(meterInformation_);
    for (IDeviceSpecificProperty*& n : nodes_)
        release(n);
    // The stream client belongs to the test player and recorder, which
    // release it when their stream stops.
    release(device_);
}

void WasapiDevice::examine()
{
    if (!device_)
        throw Error(Severity::Fatal, wasapiTitle,
                    QStringLiteral("Property store interface could not be retrieved from the audio endpoint device."));
    // readProperties() sets type_ and readDataFlow() sets dataFlow_, and findNodes() needs both.
    // Walking the topology earlier would search with the defaults, so a capture endpoint would
    // look for "External out volume".
    readProperties();
    readDataFlow();
    activateVolume();
    walkTopology();
    createEvents();
}

void WasapiDevice::readProperties()
{
    ComRef<IPropertyStore> store;
    check(device_->OpenPropertyStore(STGM_READ, store.out()),
          "Property store interface could not be retrieved from the audio endpoint device.");

    PROPVARIANT value;
    PropVariantInit(&value);
    HRESULT hr = store->GetValue(PKEY_Device_FriendlyName, &value);
    if (SUCCEEDED(hr) && value.vt == VT_LPWSTR)
        name_ = fromWide(value.pwszVal);
    // Cleared before the check so that the string is freed even when check() throws. A value that
    // is not VT_LPWSTR is no error and leaves the name empty.
    PropVariantClear(&value);
    check(hr, "Name property could not be retrieved from the property store of the audio endpoint device.");

    // For "OSTREL PLAY 3-4 (2- VELMORA OSTREL)" the pair is (3 - 1) / 2 = 1, the card 2 - 1 = 1
    // and the type AES.
    EndpointName parsed = parseEndpointName(name_);
    pairIndex_ = parsed.pairIndex;
    cardIndex_ = parsed.cardIndex;
    type_ = parsed.aes ? AES : Analog;

    PropVariantInit(&value);
    hr = store->GetValue(PKEY_AudioEngine_DeviceFormat, &value);
    // A wrong type or missing data only sets hr here, so that the value is still cleared below
    // before check() throws.
    if (SUCCEEDED(hr) && (value.vt != VT_BLOB || !value.blob.pBlobData))
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        // Room for the whole extensible format whatever the blob holds, so
        // that its tag can say extensible.
        size_t size = std::max<size_t>(value.blob.cbSize, sizeof(WAVEFORMATEXTENSIBLE));
        // A plain 18-byte WAVEFORMATEX gets a 40-byte block whose last 22 bytes start as zero; a
        // longer blob keeps its full length.
        auto* format = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(size));
        if (format) {
            std::memset(format, 0, size);
            std::memcpy(format, value.blob.pBlobData, value.blob.cbSize);
            format->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
            format_ = format;
        } else {
            hr = E_OUTOFMEMORY;
        }
    }
    PropVariantClear(&value);
    check(hr, "Format property could not be retrieved from the property store of the audio endpoint device.");
}

void WasapiDevice::readDataFlow()
{
    ComRef<IMMEndpoint> endpoint;
    check(device_->QueryInterface(IID_IMMEndpoint, endpoint.outVoid()),
          "Endpoint interface could not be retrieved from the audio endpoint device.");
    EDataFlow flow = eAll;
    check(endpoint->GetDataFlow(&flow), "Data flow could not be retrieved from the device.");
    dataFlow_ = flow;
}

void WasapiDevice::activateVolume()
{
    // The results go straight into members, so the destructor releases the first interface even
    // when activating the second one throws.
    check(device_->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&endpointVolume_)),
          "Audio Endpoint volume could not be activated.");
    check(device_->Activate(IID_IAudioMeterInformation, CLSCTX_ALL, nullptr,
                            reinterpret_cast<void**>(&meterInformation_)),
          "Audio Meter information could not be activated.");
    UINT count = 0;
    check(endpointVolume_->GetChannelCount(&count), "Channel count was not successfull.");
    channelCount_ = count;
}

void WasapiDevice::walkTopology()
{
    ComRef<IDeviceTopology> topology;
    check(device_->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, topology.outVoid()),
          "Topology interface could not be retrieved from the audio endpoint device.");
    // An endpoint device's topology has a single connector, hence index 0. The path crosses to the
    // connector it is joined to on the adapter, and that connector, seen as a part, gives the
    // filter whose subunits are searched.
    ComRef<IConnector> endpointSide;
    check(topology->GetConnector(0, endpointSide.out()), "Endpoint connector could not be retrieved from the topology.");
    ComRef<IConnector> cardSide;
    check(endpointSide->GetConnectedTo(cardSide.out()),
          "Hardware connector could not be retrieved from endpoint connector.");
    ComRef<IPart> part;
    check(cardSide->QueryInterface(IID_IPart, part.outVoid()),
          "Topology part could not be retrieved from hardware connector.");
    ComRef<IDeviceTopology> filter;
    check(part->GetTopologyObject(filter.out()),
          "Reference to the device topology object could not be retrieved from the topology part.");
    findNodes(filter.get());
}

// findNodes() compares these strings exactly with the part names, so spelling and case matter. The
// analog gain gives an empty string on AES and render endpoints.
QString WasapiDevice::nodeName(Node n, bool capture, bool analog)
{
    switch (n) {
    case Node::ChannelsSelection: return QStringLiteral("Channels selection");
    case Node::ExternalVolume: return capture ? QStringLiteral("External in volume") : QStringLiteral("External out volume");
    case Node::AnalogInGain: return capture && analog ? QStringLiteral("Analog in gain") : QString();
    case Node::ExternalMute: return capture ? QStringLiteral("External in mute") : QStringLiteral("External out mute");
    case Node::Mixer: return QStringLiteral("Mixer");
    case Node::MixerMute: return QStringLiteral("Mixer mute");
    case Node::MicEnabled: return QStringLiteral("MIC Enabled");
    case Node::MicPhantom: return QStringLiteral("MIC Phantom supply");
    case Node::MicPreampGain: return QStringLiteral("MIC preampli gain");
    }
    return QString();
}

void WasapiDevice::findNodes(IDeviceTopology* filter)
{
    UINT count = 0;
    check(filter->GetSubunitCount(&count), "Count of the subunits in the device topology was not successfull.");
    for (UINT i = 0; i < count; ++i) {
        ComRef<ISubunit> subunit;
        check(filter->GetSubunit(i, subunit.out()), "Subunit could not be retrieved from the device topology.");
        ComRef<IPart> part;
        check(subunit->QueryInterface(IID_IPart, part.outVoid()),
              "Subunit part could not be retrieved from the device topology.");
        GUID subtype{};
        check(part->GetSubType(&subtype), "Subtype of the subunit could not be retrieved from the device topology.");
        LPWSTR wideName = nullptr;
        check(part->GetName(&wideName), "Name of the subunit could not be retrieved from the device topology.");
        // Copied first, because the COM string is freed on the next line.
        QString name = fromWide(wideName);
        CoTaskMemFree(wideName);
        for (int k = 0; k < nodeCount; ++k) {
            QString wanted = nodeName(Node(k), isCapture(), type_ == Analog);
            // Without the empty check, a subunit with no name would match a node this endpoint
            // does not look for.
            if (wanted.isEmpty() || name != wanted)
                continue;
            // A reference into nodes_, so that Activate stores the handle in the slot itself.
            IDeviceSpecificProperty*& handle = nodes_[size_t(k)];
            release(handle);  // a second node of the same name replaces the first
            check(part->Activate(CLSCTX_ALL, IID_IDeviceSpecificProperty, reinterpret_cast<void**>(&handle)),
                  "Subunit was not activated successfully.");
            break;
        }
    }
}

void WasapiDevice::createEvents()
{
    // Both events are auto-reset and start unset: a wait that returns for one of them also clears
    // it.
    audioClientEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!audioClientEvent_)
        throw Error(Severity::Error, wasapiTitle, QStringLiteral("Audio client event could not be created."));
    shutdownEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!shutdownEvent_)
        throw Error(Severity::Error, wasapiTitle, QStringLiteral("Audio shutdown event could not be created."));
}

void WasapiDevice::selectChannels(uint32_t selection) const
{
    // SetValue takes a non-const pointer, hence the copy. The selection node is used without a
    // null test, so hasNode() must have been true.
    uint32_t word = selection;
    if (FAILED(channelsSelection()->SetValue(&word, sizeof word, nullptr)))
        throw Error(Severity::Error, wasapiTitle,
                    QStringLiteral("Channels selection property was not accessed successfully."));
}

int32_t WasapiDevice::readNode(Node n, uint32_t selection, const QString& failure) const
{
    selectChannels(selection);
    int32_t value = 0;
    // GetValue reads the buffer's size from here and writes the size back, so it must hold 4
    // before the call.
    DWORD size = sizeof value;
    if (FAILED(node(n)->GetValue(&value, &size)))
        throw Error(Severity::Error, wasapiTitle, failure);
    return value;
}

void WasapiDevice::writeNode(Node n, uint32_t selection, int32_t value, const QString& failure) const
{
    // If this throws, the value is not written, so it cannot land on channels selected earlier.
    selectChannels(selection);
    if (FAILED(node(n)->SetValue(&value, sizeof value, nullptr)))
        throw Error(Severity::Error, wasapiTitle, failure);
}

void WasapiDevice::writeNodeShown(Node n, uint32_t selection, int32_t value, const QString& failure) const
{
    if (!hasNode(n))
        return;
    // A failed selection is caught here as well as a failed write, so a setter sees neither Error.
    try {
        writeNode(n, selection, value, failure);
    } catch (const Error& e) {
        reportError(e);
    }
}

void WasapiDevice::setFormat(WAVEFORMATEXTENSIBLE* format)
{
    // Pointers are compared, not contents: handing back the current block would otherwise free it
    // and keep a dangling pointer.
    if (format == format_)
        return;
    CoTaskMemFree(format_);
    format_ = format;
    emit formatChanged(format);
}

void WasapiDevice::setCardIndex(uint cardIndex)
{
    // The discovery calls this to replace the instance number from the name with the card's
    // position in its result.
    if (cardIndex == cardIndex_)
        return;
    cardIndex_ = cardIndex;
    emit cardIndexChanged(cardIndex);
}
