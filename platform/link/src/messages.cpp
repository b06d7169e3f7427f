/*
 * Turns payloads and headers into bytes and back. NeitherIoctl writes its fields in the order its
 * parse() reads them. MessageParser gathers one message from pieces of a stream: wanted() bounds
 * the next read, feed() moves the state from Header to Payload, Complete or Bad, and reset()
 * readies it for another message.
 */
#include "machinelink/messages.h"

#include <algorithm>
#include <cstdint>

namespace machinelink {

// Tests only the two ends, so a type numbered past SchedulingReply is refused until this bound
// moves.
bool knownType(uint32_t t) { return t >= uint32_t(Type::EnumerateRequest) && t <= uint32_t(Type::SchedulingReply); }

bool carriesDescriptor(Type t) { return t == Type::EventShareRequest || t == Type::MapRequest; }

std::vector<uint8_t> NeitherIoctl::payload() const
{
    Writer w;
    w.u64(handle).u32(code).u64(input).u32(inputLength).u64(output).u32(outputLength);
    // The payload does not record `copied`; parse() learns it from the message type.
    if (copied)
        w.u32(flags).bytes(property.data(), property.size()).bytes(value.data(), value.size());
    return w.data();
}

bool NeitherIoctl::parse(Type type, const std::vector<uint8_t>& payload)
{
    Reader r(payload);
    return parse(type, r);
}

bool NeitherIoctl::parse(Type type, Reader& r)
{
    if (type != Type::NeitherIoctlRequest && type != Type::NeitherIoctlCopyRequest)
        return false;
    handle = r.u64();
    code = r.u32();
    input = r.u64();
    inputLength = r.u32();
    output = r.u64();
    outputLength = r.u32();
    copied = type == Type::NeitherIoctlCopyRequest;
    // A reused object must not keep the copies of an earlier request.
    flags = 0;
    property.clear();
    value.clear();
    if (copied) {
        flags = r.u32();
        property = r.bytes();
        value = r.bytes();
        if (!r.ok() || (flags & ~kCopyWritable) != 0 || property.size() != inputLength ||
            value.size() != outputLength || inputLength > kNeitherCopyMax || outputLength > kNeitherCopyMax)
            return false;
        // Copies of memory: no range wraps around, and the two are disjoint.
        if (input > UINT64_MAX - inputLength || output > UINT64_MAX - outputLength)
            return false;
        // Input 0x10000 of 32 bytes with output at 0x1001F shares one byte and is refused; output
        // at 0x10020 passes.
        if (inputLength && outputLength && input < output + outputLength && output < input + inputLength)
            return false;
    }
    // Leftover bytes fail the parse as surely as missing ones.
    return r.ok() && r.atEnd();
}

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
        if (!knownType(type) || length > kMaxPayload) {
            state_ = State::Bad;
            return taken;
        }
        header_.type = Type(type);
        header_.length = length;
        // Without a payload no further bytes would come to complete the message.
        state_ = length == 0 ? State::Complete : State::Payload;
        // Stops at the header even if p holds more; the caller must feed the rest again.
        return taken;
    }
    if (state_ == State::Payload) {
        size_t k = std::min(n, size_t(header_.length) - payload_.size());
        payload_.insert(payload_.end(), p, p + k);
        taken = k;
        if (payload_.size() == header_.length)
            state_ = State::Complete;
    }
    // Zero once Complete or Bad, until reset().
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
