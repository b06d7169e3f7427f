// IAudioEndpointVolume on the endpoint's volume and mute nodes (the first of
// each on the path between its bridge and its connector), and
// IAudioMeterInformation. A level in decibels is the node's value / 65536,
// the KS volume unit, whatever scale the driver gives its values.
#include <cmath>

#include "com_object.h"
#include "node_requests.h"
#include "objects.h"

namespace coreaudio {

namespace {

// The bytes of a per-channel node request as the driver reads them, so the order and the sizes of
// the fields are fixed.
struct ChannelRequest {
    KSNODEPROPERTY node;
    LONG channel;
    ULONG reserved;
};

// Finds its two nodes once, at construction, and asks the driver afresh for ranges, levels and
// mute on each call, so changes made elsewhere are seen. The setters that take a level meet in
// SetChannelVolumeLevel, the one place that writes the volume. Event contexts are ignored, as no
// notifications are sent.
class EndpointVolume final : public ComObject<IAudioEndpointVolume> {
public:
    explicit EndpointVolume(std::shared_ptr<const EndpointInfo> e) : e_(std::move(e))
    {
        // If the filter can't be opened or read, both nodes stay kNone: the object still exists,
        // its volume and mute calls answer E_NOTIMPL, and GetChannelCount works on.
        handle_ = KsHandle::open(e_->topologyPath);
        if (!handle_.valid())
            return;
        if (auto info = readFilter(handle_.get()))
            for (ULONG n : e_->pathNodes) {
                // A node ID is an index into nodeTypes; one beyond the list has no type to
                // compare.
                if (n >= info->nodeTypes.size())
                    continue;
                if (volumeNode_ == kNone && info->nodeTypes[n] == KSNODETYPE_VOLUME)
                    volumeNode_ = n;
                if (muteNode_ == kNone && info->nodeTypes[n] == KSNODETYPE_MUTE)
                    muteNode_ = n;
            }
    }

    HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback* p) override
    {
        return p ? E_NOTIMPL : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* p) override
    {
        return p ? E_NOTIMPL : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* p) override
    {
        return giveOut(p, channels());
    }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float fLevelDB, LPCGUID) override
    {
        // Gives every channel the same level, so differences between channels are lost. The first
        // failure ends the loop and leaves the channels before it changed.
        for (UINT c = 0; c < channels(); ++c)
            if (HRESULT hr = SetChannelVolumeLevel(c, fLevelDB, nullptr); FAILED(hr))
                return hr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float fLevel, LPCGUID) override
    {
        for (UINT c = 0; c < channels(); ++c)
            if (HRESULT hr = SetChannelVolumeLevelScalar(c, fLevel, nullptr); FAILED(hr))
                return hr;
        return S_OK;
    }
    // The master level is channel 0's.
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float* p) override { return GetChannelVolumeLevel(0, p); }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* p) override { return GetChannelVolumeLevelScalar(0, p); }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT nChannel, float fLevelDB, LPCGUID) override
    {
        NodeRange r;
        // The range comes before the channel check, so an endpoint without a volume node answers
        // E_NOTIMPL even for a bad channel.
        if (HRESULT hr = range(&r); FAILED(hr))
            return hr;
        if (nChannel >= channels())
            return E_INVALIDARG;
        // -6.5 dB becomes -425984 units. The test below is written as a negated "in range" so that
        // NaN, which fails every comparison, is refused too; it must precede the cast, which is
        // undefined for values that LONG can't hold.
        double units = std::nearbyint(double(fLevelDB) * 65536.0);
        if (!(units >= r.minimum && units <= r.maximum))
            return E_INVALIDARG;
        LONG value = LONG(units);
        ChannelRequest p = request(volumeNode_, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET, nChannel);
        return resultOf(ksProperty(handle_.get(), &p, sizeof p, &value, sizeof value, nullptr));
    }
    // Scalars map the node's range linearly onto 0.0 to 1.0.
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT nChannel, float fLevel, LPCGUID) override
    {
        NodeRange r;
        if (HRESULT hr = range(&r); FAILED(hr))
            return hr;
        // Negated for the same reason as in SetChannelVolumeLevel: NaN is refused.
        if (!(fLevel >= 0.0f && fLevel <= 1.0f))
            return E_INVALIDARG;
        // With a range of -96 to 0 dB, 0.5 gives -3145728 units, or -48 dB: linear in decibels,
        // not in amplitude. Dividing by 65536 loses nothing, and a float holds units of up to 24
        // significant bits exactly, so the callee gets the same number back.
        double units = std::nearbyint(r.minimum + double(fLevel) * (double(r.maximum) - r.minimum));
        return SetChannelVolumeLevel(nChannel, float(units / 65536.0), nullptr);
    }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT nChannel, float* pfLevelDB) override
    {
        if (!pfLevelDB)
            return E_POINTER;
        LONG value;
        if (HRESULT hr = level(nChannel, &value); FAILED(hr))
            return hr;
        *pfLevelDB = float(value / 65536.0);
        return S_OK;
    }
    // The inverse of the scalar setter: on a range of -96 to 0 dB, a level of -24 dB reads as
    // 4718592 / 6291456 = 0.75. A range with a single value has no width to divide by and reads as
    // 0.0.
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT nChannel, float* pfLevel) override
    {
        if (!pfLevel)
            return E_POINTER;
        NodeRange r;
        LONG value;
        if (HRESULT hr = range(&r); FAILED(hr))
            return hr;
        if (HRESULT hr = level(nChannel, &value); FAILED(hr))
            return hr;
        *pfLevel = r.maximum > r.minimum ? float(double(value - r.minimum) / (double(r.maximum) - r.minimum)) : 0.0f;
        return S_OK;
    }
    // S_FALSE when the mute already had that state.
    HRESULT STDMETHODCALLTYPE SetMute(BOOL bMute, LPCGUID) override
    {
        // The old state is read before the write, since afterwards it could not tell S_OK from
        // S_FALSE. GetMute also refuses an endpoint without a mute node, so the write below has a
        // valid one.
        BOOL current;
        if (HRESULT hr = GetMute(&current); FAILED(hr))
            return hr;
        LONG value = bMute ? 1 : 0;
        ChannelRequest p = request(muteNode_, KSPROPERTY_AUDIO_MUTE, KSPROPERTY_TYPE_SET, 0);
        HRESULT hr = resultOf(ksProperty(handle_.get(), &p, sizeof p, &value, sizeof value, nullptr));
        // The negations reduce both sides to true or false, so a bMute of 5 equals a current state
        // of 1. The write is made even when nothing changes.
        return FAILED(hr) ? hr : (!current == !bMute ? S_FALSE : S_OK);
    }
    HRESULT STDMETHODCALLTYPE GetMute(BOOL* pbMute) override
    {
        if (!pbMute)
            return E_POINTER;
        if (muteNode_ == kNone)
            return E_NOTIMPL;
        LONG value = 0;
        ChannelRequest p = request(muteNode_, KSPROPERTY_AUDIO_MUTE, KSPROPERTY_TYPE_GET, 0);
        ULONG returned = 0;
        HRESULT hr = resultOf(ksProperty(handle_.get(), &p, sizeof p, &value, sizeof value, &returned));
        // The caller's variable is written only when the driver answered.
        if (SUCCEEDED(hr))
            *pbMute = value != 0;
        return hr;
    }
    // Steps count from 0 at the minimum. With a range of -96 to 0 dB in steps of 1.5 dB there are
    // 65, and -24 dB is step 48; a level between two steps counts as the lower one. Channel 0
    // stands for the endpoint.
    HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT* pnStep, UINT* pnStepCount) override
    {
        if (!pnStep || !pnStepCount)
            return E_POINTER;
        NodeRange r;
        LONG value;
        if (HRESULT hr = range(&r); FAILED(hr))
            return hr;
        if (HRESULT hr = level(0, &value); FAILED(hr))
            return hr;
        *pnStepCount = UINT((r.maximum - r.minimum) / r.stepping + 1);
        *pnStep = UINT((value - r.minimum) / r.stepping);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override { return step(+1); }
    HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override { return step(-1); }
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* p) override
    {
        // Answered from the nodes found at construction, without a driver request.
        if (!p)
            return E_POINTER;
        *p = (volumeNode_ != kNone ? ENDPOINT_HARDWARE_SUPPORT_VOLUME : 0) |
             (muteNode_ != kNone ? ENDPOINT_HARDWARE_SUPPORT_MUTE : 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVolumeRange(float* pMin, float* pMax, float* pIncrement) override
    {
        if (!pMin || !pMax || !pIncrement)
            return E_POINTER;
        NodeRange r;
        if (HRESULT hr = range(&r); FAILED(hr))
            return hr;
        *pMin = float(r.minimum / 65536.0);
        *pMax = float(r.maximum / 65536.0);
        *pIncrement = float(r.stepping / 65536.0);
        return S_OK;
    }

private:
    // Marks a node that was not found; it can't be mistaken for an index into nodeTypes.
    static constexpr ULONG kNone = ~0u;

    // The channel count of the engine format, not one reported by the volume node.
    UINT channels() const { return e_->format.Format.nChannels; }

    ChannelRequest request(ULONG node, ULONG id, ULONG verb, UINT channel) const
    {
        return {nodeProperty(KSPROPSETID_Audio, id, node, verb), LONG(channel), 0};
    }
    // Without a volume node the endpoint has no volume to offer.
    HRESULT range(NodeRange* r)
    {
        if (volumeNode_ == kNone)
            return E_NOTIMPL;
        // A driver that describes the property without a range gives nothing to check or scale
        // levels against, so that counts as a failure.
        HRESULT hr = nodeDescription(handle_.get(), volumeNode_, KSPROPERTY_AUDIO_VOLUMELEVEL, r);
        if (SUCCEEDED(hr) && !r->hasRange)
            return E_FAIL;
        return hr;
    }
    HRESULT level(UINT channel, LONG* value)
    {
        if (volumeNode_ == kNone)
            return E_NOTIMPL;
        if (channel >= channels())
            return E_INVALIDARG;
        ChannelRequest p = request(volumeNode_, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, channel);
        ULONG returned = 0;
        return resultOf(ksProperty(handle_.get(), &p, sizeof p, value, sizeof *value, &returned));
    }
    // Moves channel 0's level by one stepping and gives the result to all channels. The clamp
    // matters: from -0.5 dB, a step of 1.5 dB up would be 1.0 dB, which SetChannelVolumeLevel
    // refuses when the maximum is 0. At an end of the range the call succeeds and the level stays.
    HRESULT step(int direction)
    {
        NodeRange r;
        LONG value;
        if (HRESULT hr = range(&r); FAILED(hr))
            return hr;
        if (HRESULT hr = level(0, &value); FAILED(hr))
            return hr;
        LONG next = value + direction * r.stepping;
        next = next < r.minimum ? r.minimum : next > r.maximum ? r.maximum : next;
        return SetMasterVolumeLevel(float(next / 65536.0), nullptr);
    }

    std::shared_ptr<const EndpointInfo> e_;
    // Open on the topology filter for the object's whole life; the node numbers below are valid on
    // that filter only.
    KsHandle handle_;
    ULONG volumeNode_ = kNone, muteNode_ = kNone;
};

// The card has no peak meter an endpoint can read: the peaks are 0.
class MeterInformation final : public ComObject<IAudioMeterInformation> {
public:
    explicit MeterInformation(std::shared_ptr<const EndpointInfo> e) : e_(std::move(e)) {}
    HRESULT STDMETHODCALLTYPE GetPeakValue(float* p) override
    {
        return giveOut(p, 0.0f);
    }
    HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT* p) override
    {
        return giveOut(p, e_->format.Format.nChannels);
    }
    HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 count, float* peaks) override
    {
        if (!peaks)
            return E_POINTER;
        // The count must match GetMeteringChannelCount exactly; a larger array is refused as well.
        if (count != e_->format.Format.nChannels)
            return E_INVALIDARG;
        for (UINT32 i = 0; i < count; ++i)
            peaks[i] = 0.0f;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* p) override
    {
        // No bits set: neither volume, mute nor meter is offered in hardware through this
        // interface.
        return giveOut(p, 0);
    }

private:
    std::shared_ptr<const EndpointInfo> e_;
};

}  // namespace

// Returns an object even for an endpoint without volume or mute nodes; callers learn of that from
// QueryHardwareSupport or E_NOTIMPL.
IAudioEndpointVolume* newEndpointVolume(std::shared_ptr<const EndpointInfo> endpoint)
{
    return new EndpointVolume(std::move(endpoint));
}

IAudioMeterInformation* newMeterInformation(std::shared_ptr<const EndpointInfo> endpoint)
{
    return new MeterInformation(std::move(endpoint));
}

}  // namespace coreaudio
