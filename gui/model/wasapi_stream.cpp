/*
 * Opens and starts an exclusive WASAPI stream and waits for its buffer events. A caller opens the
 * client, gets its service, starts it and then waits in a loop, passing the same client event to
 * the opening and to the wait. Failed steps throw, while the wait reports its outcome as a value.
 */
#include "wasapi_stream.h"

#include "error.h"
#include "objbase.h"

namespace wasapi_stream {

namespace {
constexpr DWORD kBufferTimeoutMs = 2000;
}

void fail(const QString& text) { throw Error(Severity::Error, QStringLiteral("WASAPI"), text); }

void open(IMMDevice* device, const WAVEFORMATEXTENSIBLE* format, HANDLE clientEvent, IAudioClient** client,
          UINT32* bufferFrames)
{
    // Any success, also that of a thread initialised before, passes.
    if (FAILED(CoInitialize(nullptr)))
        fail(QStringLiteral("COM library could not be initialized."));
    // Held locally until the last step has succeeded, so the caller never receives a half-prepared
    // client.
    IAudioClient* c = nullptr;
    try {
        if (!device || FAILED(device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&c))) ||
            !c)
            fail(QStringLiteral("Audio Client interface could not be retrieved from the audio endpoint device."));
        const WAVEFORMATEX* f = format ? &format->Format : nullptr;
        // A missing format is reported in the same way as an unsupported one.
        if (!f || FAILED(c->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, f, nullptr)))
            fail(QStringLiteral("Audio format is not supported."));
        REFERENCE_TIME minimum = 0;
        if (FAILED(c->GetDevicePeriod(nullptr, &minimum)))
            fail(QStringLiteral("Device period could not be retrieved from the audio client."));
        // Exclusive event-driven mode requires the buffer duration and the period to be equal,
        // hence minimum twice.
        if (FAILED(c->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, minimum, minimum, f,
                                 nullptr)))
            fail(QStringLiteral("Audio client could not be initialized."));
        // A client initialised for event callbacks needs its event before Start, which would fail
        // otherwise.
        if (FAILED(c->SetEventHandle(clientEvent)))
            fail(QStringLiteral("Event was not set to the audio client successfully."));
        if (FAILED(c->GetBufferSize(bufferFrames)))
            fail(QStringLiteral("Buffer Size could not be retrieved from the audio client."));
    } catch (...) {
        release(c);
        throw;
    }
    *client = c;
}

void service(IAudioClient* client, REFIID iid, void** service, const QString& failure)
{
    *service = nullptr;
    // Success with a null pointer also counts as a failure, so callers can use the service
    // unchecked.
    if (FAILED(client->GetService(iid, service)) || !*service)
        fail(failure);
}

void start(IAudioClient* client, const QString& failure)
{
    if (FAILED(client->Start()))
        fail(failure);
}

Wake waitForBuffer(HANDLE shutdownEvent, HANDLE clientEvent)
{
    // The lowest signalled index is returned, so the shutdown event must stand first. With both
    // set the wait gives WAIT_OBJECT_0, not WAIT_OBJECT_0 + 1, and the result is Other.
    const HANDLE events[2] = {shutdownEvent, clientEvent};
    return WaitForMultipleObjects(2, events, FALSE, kBufferTimeoutMs) == WAIT_OBJECT_0 + 1 ? Wake::Buffer : Wake::Other;
}

}  // namespace wasapi_stream
