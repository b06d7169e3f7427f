/*
 * Turns a byte stream into messages, one at a time. feed() fills the fixed-size header, checks it,
 * then collects the payload, while wanted() tells the caller how many bytes the current part still
 * lacks. A finished or refused message takes no more bytes until reset().
 */
#include "machinelink/messages.h"

#include <algorithm>

namespace machinelink {

bool knownType(uint32_t t) { return t >= uint32_t(Type::EnumerateRequest) && t <= uint32_t(Type::UnmapReply); }

bool carriesDescriptor(Type t) { return t == Type::EventShareRequest || t == Type::MapRequest; }

size_t MessageParser::wanted() const
{
    switch (state_) {
    case State::Header:
        return kHeaderSize - got_;
    case State::Payload:
        return header_.length - payload_.size();
    default:
        return 0;
    }
}

size_t MessageParser::feed(const uint8_t* p, size_t n)
{
    size_t taken = 0;
    if (state_ == State::Header) {
        size_t k = std::min(n, kHeaderSize - got_);
        std::memcpy(raw_ + got_, p, k);
        got_ += k;
        taken += k;
        if (got_ < kHeaderSize)
            return taken;
        uint32_t type, length;
        std::memcpy(&type, raw_, 4);
        std::memcpy(&length, raw_ + 4, 4);
        std::memcpy(&header_.requestId, raw_ + 8, 8);
        // The length is checked before any payload byte is stored, so kMaxPayload bounds what a
        // message can hold.
        if (!knownType(type) || length > kMaxPayload) {
            state_ = State::Bad;
            return taken;
        }
        header_.type = Type(type);
        header_.length = length;
        state_ = length == 0 ? State::Complete : State::Payload;
        // Stops at the header's end even when p holds more; the caller feeds the rest again from
        // the returned count.
        return taken;
    }
    if (state_ == State::Payload) {
        // Never reaches past this payload, so the next message's bytes stay with the caller.
        size_t k = std::min(n, size_t(header_.length) - payload_.size());
        payload_.insert(payload_.end(), p, p + k);
        taken = k;
        if (payload_.size() == header_.length)
            state_ = State::Complete;
    }
    return taken;
}

void MessageParser::reset()
{
    state_ = State::Header;
    got_ = 0;
    header_ = {};
    payload_.clear();
}

}  // namespace machinelink
