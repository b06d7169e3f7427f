// What a WaveRT stream hands to the card's stream operations, and what the
// card's DMA clients call back: shared by the streaming plane's miniport
// streams and the card's stream feeding.
#pragma once

#include <wdm.h>
#include <mmreg.h>

// The stream's position callback: the DMA completion DPC reports the
// frames moved between the DMA buffer and the stream's buffer.
struct IStreamProgress {
    // One frame moved: the definition of the stream's progress.
    _IRQL_requires_(DISPATCH_LEVEL)
    virtual VOID onFrameMoved() = 0;
    // frames frames moved in a row, with the same result as that many
    // onFrameMoved calls; the DPC calls it once per DMA buffer, after the
    // buffer's frames have been moved. A stream overrides it to count a run
    // at once.
    _IRQL_requires_(DISPATCH_LEVEL)
    virtual VOID onFramesMoved(ULONG frames)
    {
        while (frames--)
            onFrameMoved();
    }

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
