/*
 * Turns the present audio devices into a list of endpoints, with SetupAPI giving the devices and
 * KS requests giving what their filters hold. The filters of a device are all read before its pins
 * are examined, because a pin's physical link may name a filter that comes later in the list. A
 * candidate pin is then walked through two topologies, and the driver is asked for a format only
 * once both walks succeed. A candidate that fails a step is dropped without an error and the rest
 * go on. Nothing is kept between calls, so each one queries the devices again.
 */
#include "endpoint_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "ks_requests.h"
#include "setupapi.h"
#include "win32/utf.h"

namespace coreaudio {

namespace {

struct Device {
    std::string instanceId;
    std::u16string description;
    std::vector<std::string> paths;  // its interfaces of the audio class
};

std::vector<Device> audioDevices()
{
    std::vector<Device> devices;
    HDEVINFO set = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return devices;
    SP_DEVINFO_DATA info{};
    // SetupAPI tells the structure's version by cbSize and fails the call if it is not set.
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        Device d;
        char id[512];
        // The instance ID goes into each endpoint ID of the device, so a device without one is
        // left out. A missing description is tolerated below and stays empty.
        if (!SetupDiGetDeviceInstanceIdA(set, &info, id, sizeof id, nullptr))
            continue;
        d.instanceId = id;
        BYTE text[1024];
        DWORD type = 0;
        if (SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_DEVICEDESC, &type, text, sizeof text, nullptr))
            d.description = reinterpret_cast<const char16_t*>(text);
        SP_DEVICE_INTERFACE_DATA itf{};
        itf.cbSize = sizeof itf;
        for (DWORD k = 0; SetupDiEnumDeviceInterfaces(set, &info, &KSCATEGORY_AUDIO, k, &itf); ++k) {
            DWORD needed = 0;
            // This call is expected to fail; it serves to report in needed how many bytes the
            // detail takes with its path.
            SetupDiGetDeviceInterfaceDetailA(set, &itf, nullptr, 0, &needed, nullptr);
            std::vector<char> buffer(needed + sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
            // The size of the fixed structure, not of the buffer with the path behind it: SetupAPI
            // refuses other values.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (SetupDiGetDeviceInterfaceDetailA(set, &itf, detail, DWORD(buffer.size()), nullptr, nullptr))
                d.paths.push_back(detail->DevicePath);
        }
        devices.push_back(std::move(d));
    }
    SetupDiDestroyDeviceInfoList(set);
    return devices;
}

// Ignores the case of ASCII letters, so that a driver's symbolic link matches an interface path
// spelled in another case; all other bytes must be equal.
bool sameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Follows the filter's connections from a pin, downstream (forward) or
// upstream, through nodes to another pin of the filter: that pin and the
// nodes passed, in signal order. Branches take the first connection.
bool walk(const FilterInfo& f, ULONG fromPin, bool forward, ULONG* toPin, std::vector<ULONG>* nodes)
{
    // KSFILTER_NODE stands for the filter itself, so the walk starts at its edge. With pin 0 to
    // node 2, node 2 to node 5 and node 5 to pin 1, a forward walk from pin 0 gives nodes {2, 5}
    // and pin 1. A backward walk from pin 1 meets 5 first, and the reversal gives {2, 5} again.
    ULONG node = KSFILTER_NODE, pin = fromPin;
    // A path without a loop uses a connection at most once, so running out of steps proves a loop.
    for (size_t steps = 0; steps <= f.connections.size(); ++steps) {
        const KSTOPOLOGY_CONNECTION* next = nullptr;
        for (const auto& c : f.connections) {
            ULONG fromNode = forward ? c.FromNode : c.ToNode, fromNodePin = forward ? c.FromNodePin : c.ToNodePin;
            // The pin number matters only at the filter's edge; from a node, a connection is taken
            // whichever of the node's pins it uses.
            if (fromNode == node && (node != KSFILTER_NODE || fromNodePin == pin)) {
                next = &c;
                break;
            }
        }
        if (!next)
            return false;
        ULONG toNode = forward ? next->ToNode : next->FromNode, toNodePin = forward ? next->ToNodePin : next->FromNodePin;
        if (toNode == KSFILTER_NODE) {
            *toPin = toNodePin;
            if (!forward)
                std::reverse(nodes->begin(), nodes->end());
            return true;
        }
        nodes->push_back(toNode);
        node = toNode;
    }
    return false;  // a loop
}

// The engine format: the driver's own answer to its pin's first range.
bool engineFormat(HANDLE filter, ULONG pin, WAVEFORMATEXTENSIBLE* out)
{
    KSP_PIN q = pinProperty(KSPROPERTY_PIN_DATARANGES, pin);
    auto ranges = ksVariable(filter, &q, sizeof q);
    if (!ranges || ranges->size() < sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO))
        return false;
    KSDATARANGE_AUDIO range;
    std::memcpy(&range, ranges->data() + sizeof(KSMULTIPLE_ITEM), sizeof range);
    struct {
        KSP_PIN pin;
        KSMULTIPLE_ITEM header;
        KSDATARANGE_AUDIO range;
    } request{};
    request.pin = pinProperty(KSPROPERTY_PIN_DATAINTERSECTION, pin);
    // Size counts the list header along with the one range behind it.
    request.header = {ULONG(sizeof(KSMULTIPLE_ITEM) + sizeof range), 1};
    request.range = range;
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE format{};
    ULONG returned = 0;
    if (ksProperty(filter, &request, sizeof request, &format, sizeof format, &returned) != ERROR_SUCCESS ||
        returned < sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX))
        return false;
    *out = format.WaveFormatExt;
    if (out->Format.wFormatTag != WAVE_FORMAT_EXTENSIBLE) {
        // 22 is what WAVEFORMATEXTENSIBLE adds to WAVEFORMATEX (40 - 18 bytes). After a plain
        // WAVEFORMATEX answer the added fields are still zero from the initialization and are
        // filled here.
        out->Format.cbSize = 22;
        out->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        out->Samples.wValidBitsPerSample = out->Format.wBitsPerSample;
        out->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    }
    if (out->dwChannelMask == 0)
        out->dwChannelMask = out->Format.nChannels == 2 ? KSAUDIO_SPEAKER_STEREO : KSAUDIO_SPEAKER_MONO;
    return true;
}

// A stable endpoint ID: the platform's "{0.0.F.00000000}.{GUID}" form, the
// GUID drawn from the device instance, the filter and the pin.
std::u16string endpointId(EDataFlow flow, const std::string& instanceId, const std::string& wavePath, ULONG pin)
{
    std::string key = instanceId + "|" + wavePath + "|" + std::to_string(pin);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // h1 is the 64-bit FNV-1a hash of the key and h2 a variant with another start and an added
    // constant; together they fill the GUID's 128 bits. A change to the key, the constants or the
    // printed order changes the IDs that clients may have stored.
    uint64_t h1 = 0xcbf29ce484222325ull, h2 = 0x84222325cbf29ce4ull;
    for (unsigned char c : key) {
        h1 = (h1 ^ c) * 0x100000001b3ull;
        h2 = (h2 ^ c) * 0x100000001b3ull + 0x9e37;
    }
    char text[64];
    std::snprintf(text, sizeof text, "{0.0.%d.00000000}.{%08x-%04x-%04x-%04x-%012llx}", int(flow), unsigned(h1 >> 32),
                  unsigned(h1 >> 16 & 0xFFFF), unsigned(h1 & 0xFFFF), unsigned(h2 >> 48),
                  (unsigned long long)(h2 & 0xFFFFFFFFFFFFull));
    return win32::toUtf16(text);
}

}  // namespace

Endpoints buildEndpoints()
{
    Endpoints endpoints;
    std::map<std::u16string, int> instancesOfDescription;
    for (const Device& device : audioDevices()) {
        // The second device of a description and later ones get "n- "
        // before it, as the platform numbers them.
        int instance = ++instancesOfDescription[device.description];
        // Two devices described as "USB Audio" give "Speakers (USB Audio)" and "Speakers (2- USB
        // Audio)". A device that yields no endpoint still takes a number.
        std::u16string description =
            instance > 1 ? win32::toUtf16(std::to_string(instance) + "- ") + device.description : device.description;
        std::map<std::string, FilterInfo> filters;
        for (const auto& path : device.paths) {
            KsHandle h = KsHandle::open(path);
            if (!h.valid())
                continue;
            if (auto info = readFilter(h.get()))
                filters.emplace(path, std::move(*info));
        }
        // Searches this device's filters only, so a link to a filter of another device ends the
        // candidate. The pointers returned lead into filters and are valid as long as it is.
        auto filterByLink = [&](const std::u16string& link) -> std::pair<const std::string*, const FilterInfo*> {
            std::string text = win32::toUtf8(link);
            for (const auto& [path, info] : filters)
                if (sameText(path, text))
                    return {&path, &info};
            return {nullptr, nullptr};
        };
        for (const auto& path : device.paths) {
            auto it = filters.find(path);
            if (it == filters.end())
                continue;
            const FilterInfo& wave = it->second;
            for (ULONG pin = 0; pin < wave.pins.size(); ++pin) {
                const PinInfo& p = wave.pins[pin];
                if (p.communication != KSPIN_COMMUNICATION_SINK && p.communication != KSPIN_COMMUNICATION_BOTH)
                    continue;
                auto e = std::make_shared<EndpointInfo>();
                // Data flowing into the filter is playback and is followed downstream; a capture
                // pin is followed upstream, towards its source.
                e->flow = p.dataFlow == KSPIN_DATAFLOW_IN ? eRender : eCapture;
                bool forward = e->flow == eRender;
                std::vector<ULONG> waveNodes;
                ULONG bridge;
                if (!walk(wave, pin, forward, &bridge, &waveNodes) || !wave.pins[bridge].physical)
                    continue;
                auto [topoPath, topo] = filterByLink(wave.pins[bridge].physical->first);
                ULONG topoPin = wave.pins[bridge].physical->second;
                if (!topo || topoPin >= topo->pins.size())
                    continue;
                ULONG connector;
                // The far pin must be an end: a physical connection would lead on to yet another
                // filter, and without a name the endpoint could not be called anything. pathNodes
                // comes from this walk alone; the wave filter's nodes are discarded.
                if (!walk(*topo, topoPin, forward, &connector, &e->pathNodes) || topo->pins[connector].physical ||
                    !topo->pins[connector].name)
                    continue;
                KsHandle h = KsHandle::open(path);
                if (!h.valid() || !engineFormat(h.get(), pin, &e->format))
                    continue;
                e->connectorName = *topo->pins[connector].name;
                e->deviceDescription = device.description;
                e->friendlyName = e->connectorName + u" (" + description + u")";
                e->instanceId = device.instanceId;
                e->wavePath = path;
                e->streamPin = pin;
                e->topologyPath = *topoPath;
                e->topologyBridgePin = topoPin;
                e->connectorPin = connector;
                e->id = endpointId(e->flow, device.instanceId, path, pin);
                endpoints.push_back(std::move(e));
            }
        }
    }
    return endpoints;
}

}  // namespace coreaudio
