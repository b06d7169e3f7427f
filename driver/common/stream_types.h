// What a WaveRT stream hands to the card's stream operations, and what the
// card's DMA clients call back: shared by the streaming plane's miniport
// streams and the card's stream feeding.
#pragma once

#include <wdm.h>
#include <mmreg.h>

// The stream's position callback: the DMA completion DPC calls it once per
// frame moved between the DMA buffer and the stream's buffer.
struct IStreamProgress {
    _IRQL_requires_(DISPATCH_LEVEL)
    virtual VOID onFrameMoved() = 0;

protected:
    ~IStreamProgress() = default;
};

// A stream's cyclic audio buffer: its pages, its size and where it is mapped.
struct StreamAudioBuffer {
    PMDL mdl;
    ULONG size;       // bytes, a whole number of frames
    PUCHAR address;   // system address of the mapped pages
};

// The stream's wave format: the WAVEFORMATEX of the pin's data format; the
// extensible part is meaningful only when Format.wFormatTag is
// WAVE_FORMAT_EXTENSIBLE (its valid bits then give the sample width).
struct StreamFormat {
    WAVEFORMATEXTENSIBLE wave;
};
