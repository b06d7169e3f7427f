// The volume and the peak meter of an endpoint.
#pragma once

#include "objbase.h"

// Bits of the mask that QueryHardwareSupport fills in: volume and mute without a meter give 0x3.
#define ENDPOINT_HARDWARE_SUPPORT_VOLUME 0x00000001
#define ENDPOINT_HARDWARE_SUPPORT_MUTE 0x00000002
#define ENDPOINT_HARDWARE_SUPPORT_METER 0x00000004

// Variable-length: the struct declares one channel level, but nChannels of them lie in memory from
// afChannelVolumes on. One channel takes 32 bytes and two take 36, so copying by sizeof loses
// every level after the first.
typedef struct AUDIO_VOLUME_NOTIFICATION_DATA {
    // The context given to the call that made the change, by which a client can recognise its own
    // changes.
    GUID guidEventContext;
    BOOL bMuted;
    float fMasterVolume;
    UINT nChannels;
    float afChannelVolumes[1];
} AUDIO_VOLUME_NOTIFICATION_DATA, *PAUDIO_VOLUME_NOTIFICATION_DATA;

DEFINE_GUID(IID_IAudioEndpointVolume, 0x5CDF2C82, 0x841E, 0x4546, 0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A);
DEFINE_GUID(IID_IAudioEndpointVolumeCallback, 0x657804FA, 0xD6AD, 0x4496, 0x8A, 0x60, 0x35, 0x27, 0x52, 0xAF, 0x4F,
            0x89);
DEFINE_GUID(IID_IAudioMeterInformation, 0xC02216F6, 0x8C67, 0x4B5B, 0x9D, 0x00, 0xD0, 0x08, 0xE7, 0x3E, 0x00, 0x64);

struct IAudioEndpointVolumeCallback : IUnknown {
    STDMETHOD(OnNotify)(PAUDIO_VOLUME_NOTIFICATION_DATA pNotify) PURE;
};

// Levels in decibels are the endpoint's volume node's own values read as
// 1/65536 dB; scalars map the node's range linearly onto 0.0 to 1.0.
struct IAudioEndpointVolume : IUnknown {
    // Declaration order fixes the vtable slots, so inserting or moving a method breaks callers
    // built against the old order.
    STDMETHOD(RegisterControlChangeNotify)(IAudioEndpointVolumeCallback* pNotify) PURE;
    STDMETHOD(UnregisterControlChangeNotify)(IAudioEndpointVolumeCallback* pNotify) PURE;
    STDMETHOD(GetChannelCount)(UINT* pnChannelCount) PURE;
    STDMETHOD(SetMasterVolumeLevel)(float fLevelDB, LPCGUID pguidEventContext) PURE;
    // On a node ranging from -96 to 0 dB, 0.5 means -48 dB, which is the node value -3145728.
    STDMETHOD(SetMasterVolumeLevelScalar)(float fLevel, LPCGUID pguidEventContext) PURE;
    STDMETHOD(GetMasterVolumeLevel)(float* pfLevelDB) PURE;
    STDMETHOD(GetMasterVolumeLevelScalar)(float* pfLevel) PURE;
    // Channels count from 0, so a stereo endpoint takes 0 and 1.
    STDMETHOD(SetChannelVolumeLevel)(UINT nChannel, float fLevelDB, LPCGUID pguidEventContext) PURE;
    STDMETHOD(SetChannelVolumeLevelScalar)(UINT nChannel, float fLevel, LPCGUID pguidEventContext) PURE;
    STDMETHOD(GetChannelVolumeLevel)(UINT nChannel, float* pfLevelDB) PURE;
    STDMETHOD(GetChannelVolumeLevelScalar)(UINT nChannel, float* pfLevel) PURE;
    STDMETHOD(SetMute)(BOOL bMute, LPCGUID pguidEventContext) PURE;
    STDMETHOD(GetMute)(BOOL* pbMute) PURE;
    STDMETHOD(GetVolumeStepInfo)(UINT* pnStep, UINT* pnStepCount) PURE;
    STDMETHOD(VolumeStepUp)(LPCGUID pguidEventContext) PURE;
    STDMETHOD(VolumeStepDown)(LPCGUID pguidEventContext) PURE;
    STDMETHOD(QueryHardwareSupport)(DWORD* pdwHardwareSupportMask) PURE;
    // The increment uses the same scale: a node stepping of 32768 is 0.5 dB.
    STDMETHOD(GetVolumeRange)(float* pflVolumeMindB, float* pflVolumeMaxdB, float* pflVolumeIncrementdB) PURE;
};

struct IAudioMeterInformation : IUnknown {
    STDMETHOD(GetPeakValue)(float* pfPeak) PURE;
    STDMETHOD(GetMeteringChannelCount)(UINT* pnChannelCount) PURE;
    // The caller owns afPeakValues and must give it room for u32ChannelCount floats;
    // GetMeteringChannelCount supplies that count.
    STDMETHOD(GetChannelsPeakValues)(UINT32 u32ChannelCount, float* afPeakValues) PURE;
    STDMETHOD(QueryHardwareSupport)(DWORD* pdwHardwareSupportMask) PURE;
};
