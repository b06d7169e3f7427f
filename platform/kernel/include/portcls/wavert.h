// The WaveRT stream interfaces: the port's side of a stream (the audio
// buffer's pages) and the miniport's (format, state, position, buffer,
// latency, registers, notification events). Included by ports.h.
#pragma once

#include "portcls/ks.h"

DEFINE_GUID(IID_IPortWaveRTStream, 0x1809CE5A, 0x64BC, 0x4E62, 0xBD, 0x7D, 0x95, 0xBC, 0xE4, 0x3D, 0xE3, 0x93);
DEFINE_GUID(IID_IMiniportWaveRTStream, 0x000AC9AB, 0xFAAB, 0x4F3D, 0x94, 0x55, 0x6F, 0xF8, 0x30, 0x6A, 0x74, 0xA0);
DEFINE_GUID(IID_IMiniportWaveRTStreamNotification, 0x23759128, 0x96F1, 0x423B, 0xAB, 0x4D, 0x81, 0x63, 0x5B, 0xCF, 0x8C,
            0xA1);
DEFINE_GUID(IID_IDrmAudioStream, 0x1915C967, 0x3299, 0x48CB, 0xA3, 0xE4, 0x69, 0xFD, 0x1D, 0x1B, 0x30, 0x6E);

// The port's side of one stream. The pages of an audio buffer are shared
// memory: the port hands the same pages to the program that opened the pin
// (nthost/portcls.h says how a host maps them).
struct IPortWaveRTStream : IUnknown {
    // Pages anywhere below HighAddress; null when TotalBytes is 0 or beyond
    // the layer's limit, or without memory.
    virtual PMDL AllocatePagesForMdl(PHYSICAL_ADDRESS HighAddress, SIZE_T TotalBytes) = 0;
    virtual PMDL AllocateContiguousPagesForMdl(PHYSICAL_ADDRESS LowAddress, PHYSICAL_ADDRESS HighAddress,
                                               SIZE_T TotalBytes) = 0;
    // The pages' system address (null for an MDL this stream did not make).
    virtual PVOID MapAllocatedPages(PMDL MemoryDescriptorList, MEMORY_CACHING_TYPE CacheType) = 0;
    virtual VOID UnmapAllocatedPages(PVOID BaseAddress, PMDL MemoryDescriptorList) = 0;
    virtual PHYSICAL_ADDRESS GetPhysicalPageAddress(PMDL MemoryDescriptorList, ULONG Index) = 0;
    virtual ULONG GetPhysicalPagesCount(PMDL MemoryDescriptorList) = 0;
    // Unmaps them first when still mapped.
    virtual VOID FreePagesFromMdl(PMDL MemoryDescriptorList) = 0;
};
typedef IPortWaveRTStream* PPORTWAVERTSTREAM;

struct IMiniportWaveRTStream : IUnknown {
    virtual NTSTATUS SetFormat(PKSDATAFORMAT DataFormat) = 0;
    virtual NTSTATUS SetState(KSSTATE State) = 0;
    virtual NTSTATUS GetPosition(PKSAUDIO_POSITION Position) = 0;
    virtual NTSTATUS AllocateAudioBuffer(ULONG RequestedSize, PMDL* AudioBufferMdl, ULONG* ActualSize,
                                         ULONG* OffsetFromFirstPage, MEMORY_CACHING_TYPE* CacheType) = 0;
    virtual VOID FreeAudioBuffer(PMDL AudioBufferMdl, ULONG BufferSize) = 0;
    virtual VOID GetHWLatency(PKSRTAUDIO_HWLATENCY HwLatency) = 0;
    virtual NTSTATUS GetPositionRegister(PKSRTAUDIO_HWREGISTER Register) = 0;
    virtual NTSTATUS GetClockRegister(PKSRTAUDIO_HWREGISTER Register) = 0;
};
typedef IMiniportWaveRTStream* PMINIPORTWAVERTSTREAM;

struct IMiniportWaveRTStreamNotification : IMiniportWaveRTStream {
    virtual NTSTATUS AllocateBufferWithNotification(ULONG NotificationCount, ULONG RequestedSize,
                                                    PMDL* AudioBufferMdl, ULONG* ActualSize,
                                                    ULONG* OffsetFromFirstPage, MEMORY_CACHING_TYPE* CacheType) = 0;
    virtual VOID FreeBufferWithNotification(PMDL AudioBufferMdl, ULONG BufferSize) = 0;
    virtual NTSTATUS RegisterNotificationEvent(PKEVENT NotificationEvent) = 0;
    virtual NTSTATUS UnregisterNotificationEvent(PKEVENT NotificationEvent) = 0;
};
typedef IMiniportWaveRTStreamNotification* PMINIPORTWAVERTSTREAMNOTIFICATION;

typedef struct {
    ULONG Flags;  // copy-protection flags
} DRMRIGHTS, *PDRMRIGHTS;

struct IDrmAudioStream : IUnknown {
    virtual NTSTATUS SetContentId(ULONG ContentId, PDRMRIGHTS DrmRights) = 0;
};
