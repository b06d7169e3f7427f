// The steps the test player and recorder share to open an exclusive,
// event-driven stream at the endpoint's minimum period, and the worker's
// wait for the next buffer.
#pragma once

#include <QString>

#include "audioclient.h"
#include "mmdeviceapi.h"
#include "mmreg.h"

namespace wasapi_stream {

// CoInitialize on the calling thread, then activate, check the format,
// initialise at the minimum period, set the event and read the buffer
// size. Raises Error("WASAPI", the step's text); on a failure the client
// made so far is released and *client stays null.
void open(IMMDevice* device, const WAVEFORMATEXTENSIBLE* format, HANDLE clientEvent, IAudioClient** client,
          UINT32* bufferFrames);

// GetService of iid into *service; raises Error("WASAPI", failure).
void service(IAudioClient* client, REFIID iid, void** service, const QString& failure);

// Start the client; raises Error("WASAPI", failure).
void start(IAudioClient* client, const QString& failure);

enum class Wake { Buffer, Other };
// Waits for the shutdown event or the client's event (the shutdown event
// wins when both are set), 2000 ms at most. Buffer only for the client's
// event; the shutdown event, the time-out and a failed wait are Other.
Wake waitForBuffer(HANDLE shutdownEvent, HANDLE clientEvent);

// Raises Error(Error, "WASAPI", text).
[[noreturn]] void fail(const QString& text);

template <class T>
void release(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

}  // namespace wasapi_stream
