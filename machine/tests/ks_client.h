// Kernel streaming as a program speaks it through the Win32 layer, for the
// machine's tests: Wave1's filter, property requests, pins of a format,
// states, and the WaveRT buffer and notification properties.
#pragma once

#include <string>

#include "discovery.h"
#include "ks.h"
#include "ksmedia.h"
#include "windows.h"

namespace kstest {

// Failure is INVALID_HANDLE_VALUE, not null. The handle is opened without the overlapped flag,
// which is why the requests below can pass no OVERLAPPED and wait for their result.
inline HANDLE open(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Wave1's filter, by its real-time interface.
inline std::string wave1Path()
{
    for (const auto& p : ostrelInterfacesOf(KSCATEGORY_REALTIME))
        if (p.size() > 6 && p.compare(p.size() - 6, 6, "\\wave1") == 0)
            return p;
    // An empty path means that no interface matched.
    return {};
}

inline KSPROPERTY property(const GUID& set, ULONG id, ULONG flags = KSPROPERTY_TYPE_GET)
{
    KSPROPERTY p{};
    p.Set = set;
    p.Id = id;
    p.Flags = flags;
    return p;
}

inline KSP_PIN pinProperty(ULONG id, ULONG pin)
{
    KSP_PIN p{};
    p.Property = property(KSPROPSETID_Pin, id);
    p.PinId = pin;
    return p;
}

// Sends the size of P itself, so `p` must be exactly the structure the property expects. Success
// is the return value and the reason for a refusal stays in GetLastError. A null value with size 0
// asks for the needed size, or suits a property without output.
template <typename P, typename V>
BOOL ks(HANDLE h, P& p, V* value, DWORD size, DWORD* returned)
{
    return DeviceIoControl(h, IOCTL_KS_PROPERTY, &p, sizeof p, value, size, returned, nullptr);
}

// A failed request is recorded as a test failure but does not stop the caller, which then gets 0.
inline ULONG pinValue(HANDLE filter, ULONG id, ULONG pin)
{
    KSP_PIN p = pinProperty(id, pin);
    ULONG v = 0;
    DWORD returned = 0;
    EXPECT_TRUE(ks(filter, p, &v, sizeof v, &returned)) << id << " " << pin << " " << GetLastError();
    EXPECT_EQ(returned, sizeof v);
    return v;
}

inline ULONG pinCount(HANDLE filter)
{
    KSPROPERTY ctypes = property(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES);
    ULONG count = 0;
    DWORD returned = 0;
    // Zero stands for a failed request; createPin then reports the last error.
    return ks(filter, ctypes, &count, sizeof count, &returned) ? count : 0;
}

// The streaming pin the program connects to: data flowing in (render) or
// out (capture); count when there is none.
inline ULONG streamingPin(HANDLE filter, ULONG count, KSPIN_DATAFLOW flow)
{
    // Direction alone is not enough, because the pins on the hardware side have a data flow too.
    // Only a SINK pin accepts a connection from a program. The first match wins.
    for (ULONG pin = 0; pin < count; ++pin)
        if (pinValue(filter, KSPROPERTY_PIN_DATAFLOW, pin) == ULONG(flow) &&
            pinValue(filter, KSPROPERTY_PIN_COMMUNICATION, pin) == KSPIN_COMMUNICATION_SINK)
            return pin;
    return count;
}

inline ULONG renderPin(HANDLE filter, ULONG count) { return streamingPin(filter, count, KSPIN_DATAFLOW_IN); }

// KSPIN_CONNECT and a stereo PCM format, as KsCreatePin takes them.
struct PinConnect {
    KSPIN_CONNECT connect;
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE format;
};

// container 16 or 32 bits, valid bits within it; 48 kHz unless told.
inline PinConnect pinConnect(ULONG pin, WORD container = 16, WORD valid = 16, DWORD rate = 48000)
{
    PinConnect c{};
    c.connect.Interface.Set = KSINTERFACESETID_Standard;
    c.connect.Interface.Id = KSINTERFACE_STANDARD_LOOPED_STREAMING;
    c.connect.Medium.Set = KSMEDIUMSETID_Standard;
    c.connect.Medium.Id = KSMEDIUM_TYPE_ANYINSTANCE;
    c.connect.PinId = pin;
    c.connect.Priority = {KSPRIORITY_NORMAL, 1};
    auto& f = c.format;
    // Bytes per frame for two channels: 2 * 16 / 8 = 4, or 8 for a 32-bit container. At 48 kHz and
    // 16 bits the byte rate below is 48000 * 4 = 192000.
    const WORD blockAlign = WORD(2 * container / 8);
    // Covers the whole extensible format, not just the KSDATAFORMAT header, since it tells the
    // receiver how many bytes follow the connect structure.
    f.DataFormat.FormatSize = sizeof f;
    f.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    f.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    f.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    // The final 22 is the number of bytes WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX.
    f.WaveFormatExt.Format = {WAVE_FORMAT_EXTENSIBLE, 2, rate, rate * blockAlign, blockAlign, container, 22};
    f.WaveFormatExt.Samples.wValidBitsPerSample = valid;
    f.WaveFormatExt.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    f.WaveFormatExt.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    f.DataFormat.SampleSize = blockAlign;
    return c;
}

inline PinConnect renderConnect(ULONG pin) { return pinConnect(pin); }

inline DWORD createPin(HANDLE filter, KSPIN_DATAFLOW flow, WORD container, WORD valid, HANDLE* pin)
{
    ULONG count = pinCount(filter);
    if (count == 0)
        return GetLastError();
    // If no pin fits, streamingPin returns `count`, one past the last pin id, and the create
    // request is left to fail on it.
    PinConnect c = pinConnect(streamingPin(filter, count, flow), container, valid);
    return KsCreatePin(filter, &c.connect, GENERIC_READ | GENERIC_WRITE, pin);
}

inline DWORD createRenderPin(HANDLE filter, HANDLE* pin) { return createPin(filter, KSPIN_DATAFLOW_IN, 16, 16, pin); }

inline KSSTATE state(HANDLE pin)
{
    KSPROPERTY p = property(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE);
    // Starts as RUN so that a failed read does not look like a stopped pin.
    KSSTATE s = KSSTATE_RUN;
    DWORD returned = 0;
    EXPECT_TRUE(ks(pin, p, &s, sizeof s, &returned)) << GetLastError();
    return s;
}

// Records no test failure of its own, because some tests expect the refusal and check the last
// error.
inline BOOL setState(HANDLE pin, KSSTATE s)
{
    KSPROPERTY p = property(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET);
    DWORD returned = 0;
    return ks(pin, p, &s, sizeof s, &returned);
}

// A cyclic buffer with `notifications` events per pass (0: BUFFER without
// notification); false with the last error when refused.
inline BOOL allocateBuffer(HANDLE pin, ULONG bytes, ULONG notifications, KSRTAUDIO_BUFFER* out)
{
    // The larger structure serves both properties: it begins with the fields of the plain buffer
    // request and adds the notification count at the end.
    KSRTAUDIO_BUFFER_PROPERTY_WITH_NOTIFICATION p{};
    p.Property = property(KSPROPSETID_RtAudio, notifications ? KSPROPERTY_RTAUDIO_BUFFER_WITH_NOTIFICATION
                                                              : KSPROPERTY_RTAUDIO_BUFFER);
    p.RequestedBufferSize = bytes;
    p.NotificationCount = notifications;
    DWORD returned = 0;
    return ks(pin, p, out, sizeof *out, &returned);
}

inline BOOL notificationEvent(HANDLE pin, HANDLE event, bool registering = true)
{
    KSRTAUDIO_NOTIFICATION_EVENT_PROPERTY p{};
    p.Property = property(KSPROPSETID_RtAudio, registering ? KSPROPERTY_RTAUDIO_REGISTER_NOTIFICATION_EVENT
                                                           : KSPROPERTY_RTAUDIO_UNREGISTER_NOTIFICATION_EVENT);
    p.NotificationEvent = event;
    DWORD returned = 0;
    // The property returns no data. The cast is needed because a bare nullptr gives the template
    // no type to deduce V from.
    return ks(pin, p, static_cast<void*>(nullptr), 0, &returned);
}

// The pin's running byte count (32 bits, wrapping: compare with unsigned differences).
inline uint32_t position(HANDLE pin)
{
    KSPROPERTY p = property(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION);
    KSAUDIO_POSITION pos{};
    DWORD returned = 0;
    EXPECT_TRUE(ks(pin, p, &pos, sizeof pos, &returned)) << GetLastError();
    // Keeps the low 32 bits of the 64-bit offset. Going from 0xFFFFFFF0 to 0x10, the unsigned
    // difference is still 0x20, or 32 bytes.
    return uint32_t(pos.PlayOffset);
}

}  // namespace kstest
