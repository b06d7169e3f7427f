// IAudioClient with IAudioRenderClient and IAudioCaptureClient: exclusive,
// event-driven streams, one KS pin per client.
//
// The pin's buffer holds two periods (P frames each) with a notification
// per period; the client shows one period (GetBufferSize is P) and the
// program moves one period per event. Positions are the pin's running byte
// count (32 bits, taken as unsigned differences) in frames since RUN.
//
// Render: the driver zeroes the buffer when the pin runs, so what the
// program writes before Start waits here and is copied in right after it.
// Stream frame k lives in buffer slot (k + P) mod 2P: the stream starts
// with one period of silence, so that the frames written before Start lie
// a whole period ahead of the hardware when they are copied. Frame k plays
// when the hardware has consumed k + P frames and may be written once it
// has consumed k - P: the program has a period of room at start and after
// each event (padding = written - consumed, at least 0). Notifications
// that came while the program was still busy merge into one wake of its
// event; a program that comes back owing a period is woken again at once
// for it, so that a late wake costs it nothing once it has caught up.
//
// Capture: a packet is one whole period, returned in place.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "com_object.h"
#include "ks_requests.h"
#include "node_requests.h"
#include "objects.h"
#include "render_cursor.h"

namespace coreaudio {

namespace {

constexpr REFERENCE_TIME kHnsPerSecond = 10'000'000;
constexpr REFERENCE_TIME kDefaultPeriod = 100'000;  // 10 ms, at least the minimum
constexpr ULONG kFallbackHwFrames = 96;             // the longest DMA step of the card family

// The minimum period (the pin's FIFO in frames) of each endpoint this
// process has streamed on: GetDevicePeriod needs a pin to ask.
std::mutex hwLock;
std::map<std::u16string, ULONG>& hwFrames()
{
    static auto* m = new std::map<std::u16string, ULONG>;
    return *m;
}

HRESULT pinCreateResult(DWORD e)
{
    switch (e) {
    case ERROR_SUCCESS: return S_OK;
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_BUSY: return AUDCLNT_E_DEVICE_IN_USE;
    case ERROR_NOT_SUPPORTED:
    case ERROR_NO_MATCH:
    case ERROR_INVALID_PARAMETER: return AUDCLNT_E_UNSUPPORTED_FORMAT;
    default: return resultOf(e) == HRESULT_FROM_WIN32(e) ? AUDCLNT_E_ENDPOINT_CREATE_FAILED : resultOf(e);
    }
}

// The program's format as the pin's data format (KSDATAFORMAT_WAVEFORMATEX
// or _WAVEFORMATEXTENSIBLE); false when it is not a PCM format of the
// endpoint's channels.
bool pinFormat(const WAVEFORMATEX* f, const EndpointInfo& e, std::vector<uint8_t>* out)
{
    size_t waveSize = sizeof(WAVEFORMATEX);
    if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (f->cbSize < 22)
            return false;
        const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
        if (!(x->SubFormat == KSDATAFORMAT_SUBTYPE_PCM))
            return false;
        waveSize = sizeof(WAVEFORMATEXTENSIBLE);
    } else if (f->wFormatTag != WAVE_FORMAT_PCM || f->cbSize != 0) {
        return false;
    }
    if (f->nChannels != e.format.Format.nChannels || f->nSamplesPerSec == 0 || f->wBitsPerSample % 8 ||
        f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8 || f->nAvgBytesPerSec != f->nBlockAlign * f->nSamplesPerSec)
        return false;
    KSDATAFORMAT header{};
    header.FormatSize = ULONG(sizeof header + waveSize);
    header.SampleSize = f->nBlockAlign;
    header.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    header.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    header.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    out->resize(header.FormatSize);
    std::memcpy(out->data(), &header, sizeof header);
    std::memcpy(out->data() + sizeof header, f, waveSize);
    return true;
}

KsHandle createPin(HANDLE filter, ULONG pin, const std::vector<uint8_t>& format, DWORD* error)
{
    std::vector<uint8_t> connect(sizeof(KSPIN_CONNECT) + format.size());
    KSPIN_CONNECT c{};
    c.Interface.Set = KSINTERFACESETID_Standard;
    c.Interface.Id = KSINTERFACE_STANDARD_LOOPED_STREAMING;
    c.Medium.Set = KSMEDIUMSETID_Standard;
    c.Medium.Id = KSMEDIUM_TYPE_ANYINSTANCE;
    c.PinId = pin;
    c.Priority = {KSPRIORITY_NORMAL, 1};
    std::memcpy(connect.data(), &c, sizeof c);
    std::memcpy(connect.data() + sizeof c, format.data(), format.size());
    HANDLE h = INVALID_HANDLE_VALUE;
    *error = KsCreatePin(filter, reinterpret_cast<KSPIN_CONNECT*>(connect.data()), GENERIC_READ | GENERIC_WRITE, &h);
    return KsHandle(*error == ERROR_SUCCESS ? h : INVALID_HANDLE_VALUE);
}

DWORD setState(HANDLE pin, KSSTATE state)
{
    KSPROPERTY p = property(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET);
    return ksProperty(pin, &p, sizeof p, &state, sizeof state, nullptr);
}

// The pin's FIFO in frames (KSPROPERTY_RTAUDIO_HWLATENCY gives bytes of one channel).
bool fifoFrames(HANDLE pin, const WAVEFORMATEX& f, ULONG* frames)
{
    KSPROPERTY p = property(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_HWLATENCY);
    KSRTAUDIO_HWLATENCY l{};
    if (!ksFixed(pin, &p, sizeof p, &l) || f.nChannels == 0 || f.nBlockAlign < f.nChannels)
        return false;
    *frames = l.FifoSize / (f.nBlockAlign / f.nChannels);
    return *frames > 0;
}

class AudioClient;

class RenderClient final : public ComObject<IAudioRenderClient> {
public:
    explicit RenderClient(AudioClient* c);
    ~RenderClient() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 NumFramesRequested, BYTE** ppData) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 NumFramesWritten, DWORD dwFlags) override;

private:
    AudioClient* c_;
};

class CaptureClient final : public ComObject<IAudioCaptureClient> {
public:
    explicit CaptureClient(AudioClient* c);
    ~CaptureClient() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** ppData, UINT32* pNumFramesToRead, DWORD* pdwFlags,
                                        UINT64* pu64DevicePosition, UINT64* pu64QPCPosition) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 NumFramesRead) override;
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* pNumFramesInNextPacket) override;

private:
    AudioClient* c_;
};

class AudioClient final : public ComObject<IAudioClient> {
public:
    explicit AudioClient(std::shared_ptr<const EndpointInfo> e) : e_(std::move(e)) {}
    ~AudioClient() override { close(); }

    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE ShareMode, DWORD StreamFlags, REFERENCE_TIME hnsBufferDuration,
                                         REFERENCE_TIME hnsPeriodicity, const WAVEFORMATEX* pFormat,
                                         LPCGUID) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!pFormat)
            return E_POINTER;
        if (pin_.valid() || invalid_)
            return invalid_ ? AUDCLNT_E_DEVICE_INVALIDATED : AUDCLNT_E_ALREADY_INITIALIZED;
        if (ShareMode == AUDCLNT_SHAREMODE_SHARED)
            return AUDCLNT_E_EXCLUSIVE_MODE_ONLY;  // no mixer shares the card
        if (ShareMode != AUDCLNT_SHAREMODE_EXCLUSIVE)
            return E_INVALIDARG;
        if (!(StreamFlags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) ||
            (StreamFlags & ~DWORD(AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST)))
            return AUDCLNT_E_INVALID_STREAM_FLAG;  // only event-driven streams are served
        if (hnsPeriodicity == 0)
            hnsPeriodicity = hnsBufferDuration;
        if (hnsBufferDuration != hnsPeriodicity)
            return AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL;
        std::vector<uint8_t> format;
        if (!pinFormat(pFormat, *e_, &format))
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        std::memcpy(&format_, format.data() + sizeof(KSDATAFORMAT), format.size() - sizeof(KSDATAFORMAT));
        if (!present(*e_))
            return AUDCLNT_E_DEVICE_INVALIDATED;
        filter_ = KsHandle::open(e_->wavePath);
        if (!filter_.valid())
            return AUDCLNT_E_DEVICE_INVALIDATED;
        DWORD error;
        KsHandle pin = createPin(filter_.get(), e_->streamPin, format, &error);
        if (!pin.valid())
            return pinCreateResult(error);
        ULONG hw;
        if (!fifoFrames(pin.get(), format_.Format, &hw))
            return AUDCLNT_E_ENDPOINT_CREATE_FAILED;
        {
            std::lock_guard<std::mutex> g(hwLock);
            hwFrames()[e_->id] = hw;
        }
        const WAVEFORMATEX& f = format_.Format;
        if (hnsPeriodicity == 0)
            hnsPeriodicity = std::max<REFERENCE_TIME>(kDefaultPeriod, minimumPeriod(hw, f.nSamplesPerSec));
        ULONG64 period = (ULONG64(hnsPeriodicity) * f.nSamplesPerSec + kHnsPerSecond / 2) / kHnsPerSecond;
        if (period < hw || hnsPeriodicity < 0)
            return AUDCLNT_E_INVALID_DEVICE_PERIOD;
        if (period * 2 * f.nBlockAlign > 8u * 1024 * 1024)
            return AUDCLNT_E_BUFFER_TOO_LARGE;
        period_ = UINT32(period);
        KSRTAUDIO_BUFFER_PROPERTY_WITH_NOTIFICATION request{};
        request.Property = property(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_BUFFER_WITH_NOTIFICATION);
        request.RequestedBufferSize = ULONG(2 * period_ * f.nBlockAlign);
        request.NotificationCount = 2;
        KSRTAUDIO_BUFFER buffer{};
        ULONG returned = 0;
        error = ksProperty(pin.get(), &request, sizeof request, &buffer, sizeof buffer, &returned);
        if (error != ERROR_SUCCESS || !buffer.BufferAddress || buffer.ActualBufferSize != request.RequestedBufferSize)
            return error == ERROR_SUCCESS ? AUDCLNT_E_BUFFER_SIZE_ERROR : HRESULT(resultOf(error) == AUDCLNT_E_DEVICE_INVALIDATED ? AUDCLNT_E_DEVICE_INVALIDATED : AUDCLNT_E_BUFFER_SIZE_ERROR);
        // PAUSE opens the card's stream: its sampling-rate rules decide here.
        error = setState(pin.get(), KSSTATE_PAUSE);
        if (error != ERROR_SUCCESS) {
            HRESULT hr = resultOf(error);
            return hr == AUDCLNT_E_DEVICE_INVALIDATED ? hr : AUDCLNT_E_UNSUPPORTED_FORMAT;
        }
        hw_ = hw;
        buffer_ = static_cast<BYTE*>(buffer.BufferAddress);
        staging_.assign(size_t(period_) * f.nBlockAlign, 0);
        pin_ = std::move(pin);
        resetCounts();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* p) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!p)
            return E_POINTER;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        *p = period_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* p) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!p)
            return E_POINTER;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        *p = REFERENCE_TIME((ULONG64(period_) + hw_) * kHnsPerSecond / format_.Format.nSamplesPerSec);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* p) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!p)
            return E_POINTER;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (HRESULT hr = readPosition(); FAILED(hr))
            return hr;
        *p = render() ? UINT32(running_ ? (written_ > consumed_ ? written_ - consumed_ : 0) : pending_.size() / format_.Format.nBlockAlign)
                      : UINT32(std::min<ULONG64>(consumed_ - read_, 2 * period_));
        return S_OK;
    }
    // Exclusive formats are asked of the driver (KSPROPERTY_PIN_PROPOSEDATAFORMAT).
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE ShareMode, const WAVEFORMATEX* pFormat,
                                                WAVEFORMATEX** ppClosestMatch) override
    {
        if (ppClosestMatch)
            *ppClosestMatch = nullptr;
        if (!pFormat)
            return E_POINTER;
        if (ShareMode == AUDCLNT_SHAREMODE_SHARED)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;  // no shared mode
        if (ShareMode != AUDCLNT_SHAREMODE_EXCLUSIVE)
            return E_INVALIDARG;
        std::vector<uint8_t> format;
        if (!pinFormat(pFormat, *e_, &format))
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        KsHandle filter = KsHandle::open(e_->wavePath);
        if (!filter.valid())
            return AUDCLNT_E_DEVICE_INVALIDATED;
        KSP_PIN p = pinProperty(KSPROPERTY_PIN_PROPOSEDATAFORMAT, e_->streamPin);
        p.Property.Flags = KSPROPERTY_TYPE_SET;
        DWORD e = ksProperty(filter.get(), &p, sizeof p, format.data(), ULONG(format.size()), nullptr);
        if (e == ERROR_SUCCESS)
            return S_OK;
        return resultOf(e) == AUDCLNT_E_DEVICE_INVALIDATED ? AUDCLNT_E_DEVICE_INVALIDATED : AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    // The mix format is a shared-mode notion; this system has no mixer.
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** p) override
    {
        if (!p)
            return E_POINTER;
        *p = nullptr;
        return AUDCLNT_E_EXCLUSIVE_MODE_ONLY;
    }
    // The minimum is the pin's FIFO (one DMA step of the card); the default
    // 10 ms. Before this process has had a pin of the endpoint, one is made
    // to ask; when none can be made (another program streams) the family's
    // longest step is assumed.
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* phnsDefault, REFERENCE_TIME* phnsMinimum) override
    {
        if (!phnsDefault && !phnsMinimum)
            return E_POINTER;
        ULONG hw = 0;
        {
            std::lock_guard<std::mutex> g(hwLock);
            if (auto it = hwFrames().find(e_->id); it != hwFrames().end())
                hw = it->second;
        }
        if (!hw) {
            if (!present(*e_))
                return AUDCLNT_E_DEVICE_INVALIDATED;
            std::vector<uint8_t> format;
            pinFormat(&e_->format.Format, *e_, &format);
            KsHandle filter = KsHandle::open(e_->wavePath);
            DWORD error;
            KsHandle pin = filter.valid() ? createPin(filter.get(), e_->streamPin, format, &error) : KsHandle();
            if (!pin.valid() || !fifoFrames(pin.get(), e_->format.Format, &hw))
                hw = kFallbackHwFrames;
            else {
                std::lock_guard<std::mutex> g(hwLock);
                hwFrames()[e_->id] = hw;
            }
        }
        REFERENCE_TIME minimum = minimumPeriod(hw, e_->format.Format.nSamplesPerSec);
        if (phnsMinimum)
            *phnsMinimum = minimum;
        if (phnsDefault)
            *phnsDefault = std::max(kDefaultPeriod, minimum);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (running_)
            return AUDCLNT_E_NOT_STOPPED;
        if (!event_)
            return AUDCLNT_E_EVENTHANDLE_NOT_SET;
        if (inBuffer_)
            return AUDCLNT_E_BUFFER_OPERATION_PENDING;
        if (HRESULT hr = fail(setState(pin_.get(), KSSTATE_RUN)); FAILED(hr))
            return hr;
        running_ = true;
        lastPosition_ = 0;
        consumed_ = 0;
        if (render()) {
            // The frames written before Start, a period ahead of the hardware.
            size_t frame = format_.Format.nBlockAlign;
            if (!pending_.empty())
                std::memcpy(buffer_ + size_t(period_) * frame, pending_.data(), pending_.size());
            written_ = pending_.size() / frame;
            pending_.clear();
        } else {
            read_ = 0;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (!running_)
            return S_FALSE;
        HRESULT hr = fail(setState(pin_.get(), KSSTATE_PAUSE));
        running_ = false;
        return hr;
    }
    // Back to the start of the stream: the card's stream is closed and
    // opened again, the written and captured frames forgotten.
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (running_)
            return AUDCLNT_E_NOT_STOPPED;
        if (inBuffer_)
            return AUDCLNT_E_BUFFER_OPERATION_PENDING;
        if (HRESULT hr = fail(setState(pin_.get(), KSSTATE_STOP)); FAILED(hr))
            return hr;
        if (HRESULT hr = fail(setState(pin_.get(), KSSTATE_PAUSE)); FAILED(hr))
            return hr;
        resetCounts();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE eventHandle) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!eventHandle || eventHandle == INVALID_HANDLE_VALUE)
            return E_INVALIDARG;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        KSRTAUDIO_NOTIFICATION_EVENT_PROPERTY p{};
        if (event_) {
            p.Property = property(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_UNREGISTER_NOTIFICATION_EVENT);
            p.NotificationEvent = event_;
            ksProperty(pin_.get(), &p, sizeof p, nullptr, 0, nullptr);
            event_ = nullptr;
        }
        p.Property = property(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_REGISTER_NOTIFICATION_EVENT);
        p.NotificationEvent = eventHandle;
        DWORD e = ksProperty(pin_.get(), &p, sizeof p, nullptr, 0, nullptr);
        if (e == ERROR_INVALID_HANDLE)
            return E_HANDLE;
        if (HRESULT hr = fail(e); FAILED(hr))
            return hr;
        event_ = eventHandle;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (HRESULT hr = usable(); FAILED(hr))
                return hr;
        }
        if (riid == IID_IAudioRenderClient)
            return render() ? handOut(new RenderClient(this), riid, ppv) : AUDCLNT_E_WRONG_ENDPOINT_TYPE;
        if (riid == IID_IAudioCaptureClient)
            return render() ? AUDCLNT_E_WRONG_ENDPOINT_TYPE : handOut(new CaptureClient(this), riid, ppv);
        return E_NOINTERFACE;
    }

    // ---- the render and capture services -------------------------------------------------

    HRESULT renderGetBuffer(UINT32 n, BYTE** ppData)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!ppData)
            return E_POINTER;
        *ppData = nullptr;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (inBuffer_)
            return AUDCLNT_E_OUT_OF_ORDER;
        // The position is asked only when what is known of it leaves too
        // little room: one request per period in the steady state.
        if (running_ && render_cursor::room(std::max(written_, consumed_), consumed_, period_) < n) {
            if (HRESULT hr = readPosition(); FAILED(hr))
                return hr;
            const ULONG64 resumed = render_cursor::resume(written_, consumed_, period_);
            if (event_ && render_cursor::skipsNotification(written_, resumed))
                WaitForSingleObject(event_, 0);
            written_ = resumed;
        }
        ULONG64 room = running_ ? render_cursor::room(written_, consumed_, period_)
                                : period_ - pending_.size() / format_.Format.nBlockAlign;
        if (n > room)
            return AUDCLNT_E_BUFFER_TOO_LARGE;
        if (n == 0)
            return S_OK;
        requested_ = n;
        inBuffer_ = true;
        *ppData = staging_.data();
        return S_OK;
    }
    HRESULT renderReleaseBuffer(UINT32 n, DWORD flags)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (flags & ~DWORD(AUDCLNT_BUFFERFLAGS_SILENT))
            return E_INVALIDARG;
        if (!inBuffer_)
            return n == 0 ? S_OK : AUDCLNT_E_OUT_OF_ORDER;
        if (n > requested_)
            return AUDCLNT_E_INVALID_SIZE;
        inBuffer_ = false;
        size_t frame = format_.Format.nBlockAlign, bytes = size_t(n) * frame;
        if (flags & AUDCLNT_BUFFERFLAGS_SILENT)
            std::memset(staging_.data(), 0, bytes);
        if (!running_) {
            pending_.insert(pending_.end(), staging_.begin(), staging_.begin() + bytes);
            return S_OK;
        }
        size_t ring = 2 * size_t(period_);
        size_t slot = size_t((written_ + period_) % ring);
        size_t first = std::min(size_t(n), ring - slot);
        std::memcpy(buffer_ + slot * frame, staging_.data(), first * frame);
        if (n > first)
            std::memcpy(buffer_, staging_.data() + first * frame, (n - first) * frame);
        written_ += n;
        // Without a second wake the program would stay a period closer to
        // the hardware for good.
        if (event_ && render_cursor::owesWake(written_, consumed_))
            render_cursor::wakeOnce(event_, written_ == consumed_);
        return S_OK;
    }
    HRESULT captureGetBuffer(BYTE** ppData, UINT32* frames, DWORD* flags, UINT64* devicePosition, UINT64* qpc)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!ppData || !frames || !flags)
            return E_POINTER;
        *ppData = nullptr;
        *frames = 0;
        *flags = 0;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (inBuffer_)
            return AUDCLNT_E_OUT_OF_ORDER;
        // The position is asked only when no whole period is known to wait.
        if (running_ && consumed_ - read_ < period_)
            if (HRESULT hr = readPosition(); FAILED(hr))
                return hr;
        if (consumed_ - read_ > 2 * ULONG64(period_)) {
            // Overrun: the oldest whole period still in the buffer.
            read_ = (consumed_ / period_ - 1) * period_;
            discontinuity_ = true;
        }
        if (consumed_ - read_ < period_)
            return AUDCLNT_S_BUFFER_EMPTY;
        *ppData = buffer_ + size_t(read_ % (2 * ULONG64(period_))) * format_.Format.nBlockAlign;
        *frames = period_;
        *flags = discontinuity_ ? AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY : 0;
        discontinuity_ = false;
        if (devicePosition)
            *devicePosition = read_;
        if (qpc)
            *qpc = 0;
        inBuffer_ = true;
        requested_ = period_;
        return S_OK;
    }
    HRESULT captureReleaseBuffer(UINT32 n)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (!inBuffer_)
            return n == 0 ? S_OK : AUDCLNT_E_OUT_OF_ORDER;
        // A packet is released whole or not at all.
        if (n != 0 && n != requested_)
            return AUDCLNT_E_INVALID_SIZE;
        inBuffer_ = false;
        read_ += n;
        return S_OK;
    }
    HRESULT captureNextPacketSize(UINT32* p)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!p)
            return E_POINTER;
        if (HRESULT hr = usable(); FAILED(hr))
            return hr;
        if (running_)
            if (HRESULT hr = readPosition(); FAILED(hr))
                return hr;
        *p = consumed_ - read_ >= period_ ? period_ : 0;
        return S_OK;
    }

private:
    static REFERENCE_TIME minimumPeriod(ULONG hw, ULONG rate)
    {
        return rate ? REFERENCE_TIME((ULONG64(hw) * kHnsPerSecond + rate - 1) / rate) : 0;
    }
    bool render() const { return e_->flow == eRender; }
    HRESULT usable() const
    {
        if (invalid_)
            return AUDCLNT_E_DEVICE_INVALIDATED;
        return pin_.valid() ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
    }
    // A request's error; a device gone invalidates the client for good.
    HRESULT fail(DWORD error)
    {
        HRESULT hr = resultOf(error);
        if (hr == AUDCLNT_E_DEVICE_INVALIDATED)
            invalid_ = true;
        return hr;
    }
    HRESULT readPosition()
    {
        KSPROPERTY p = property(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION);
        KSAUDIO_POSITION position{};
        ULONG returned = 0;
        if (HRESULT hr = fail(ksProperty(pin_.get(), &p, sizeof p, &position, sizeof position, &returned)); FAILED(hr))
            return hr;
        uint32_t now = uint32_t(position.PlayOffset);
        bytes_ += uint32_t(now - lastPosition_);
        lastPosition_ = now;
        consumed_ = bytes_ / format_.Format.nBlockAlign;
        return S_OK;
    }
    void resetCounts()
    {
        written_ = read_ = consumed_ = bytes_ = 0;
        lastPosition_ = 0;
        pending_.clear();
        running_ = inBuffer_ = discontinuity_ = false;
    }
    void close()
    {
        if (pin_.valid() && event_) {
            KSRTAUDIO_NOTIFICATION_EVENT_PROPERTY p{};
            p.Property = property(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_UNREGISTER_NOTIFICATION_EVENT);
            p.NotificationEvent = event_;
            ksProperty(pin_.get(), &p, sizeof p, nullptr, 0, nullptr);
        }
        pin_ = KsHandle();  // closing the pin stops and closes the card's stream
    }

    std::shared_ptr<const EndpointInfo> e_;
    std::mutex lock_;
    KsHandle filter_, pin_;
    WAVEFORMATEXTENSIBLE format_{};
    UINT32 period_ = 0;
    ULONG hw_ = 0;
    BYTE* buffer_ = nullptr;
    HANDLE event_ = nullptr;
    std::vector<BYTE> staging_, pending_;
    ULONG64 written_ = 0, read_ = 0, consumed_ = 0, bytes_ = 0;
    uint32_t lastPosition_ = 0;
    UINT32 requested_ = 0;
    bool running_ = false, inBuffer_ = false, discontinuity_ = false, invalid_ = false;
};

RenderClient::RenderClient(AudioClient* c) : c_(c) { c_->AddRef(); }
RenderClient::~RenderClient() { c_->Release(); }
HRESULT RenderClient::GetBuffer(UINT32 n, BYTE** ppData) { return c_->renderGetBuffer(n, ppData); }
HRESULT RenderClient::ReleaseBuffer(UINT32 n, DWORD flags) { return c_->renderReleaseBuffer(n, flags); }

CaptureClient::CaptureClient(AudioClient* c) : c_(c) { c_->AddRef(); }
CaptureClient::~CaptureClient() { c_->Release(); }
HRESULT CaptureClient::GetBuffer(BYTE** ppData, UINT32* n, DWORD* flags, UINT64* pos, UINT64* qpc)
{
    return c_->captureGetBuffer(ppData, n, flags, pos, qpc);
}
HRESULT CaptureClient::ReleaseBuffer(UINT32 n) { return c_->captureReleaseBuffer(n); }
HRESULT CaptureClient::GetNextPacketSize(UINT32* p) { return c_->captureNextPacketSize(p); }

}  // namespace

IAudioClient* newAudioClient(std::shared_ptr<const EndpointInfo> endpoint) { return new AudioClient(std::move(endpoint)); }

}  // namespace coreaudio
