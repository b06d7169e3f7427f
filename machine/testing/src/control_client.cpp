/*
 * Carries one control command to the machine over its socket and sorts the outcome into done,
 * refused or unreachable, with the text for the caller in reply.
 */
#include "machine/control_client.h"

#include <unistd.h>

#include "machinelink/link.h"

namespace machine::testing {

ControlResult sendControl(const std::string& command, std::string& reply, const std::string& socketPath)
{
    using namespace machinelink;
    // The qualified name is needed, because the parameter socketPath hides the library function.
    std::string target = socketPath.empty() ? machinelink::socketPath() : socketPath;
    int fd = connect(target);
    if (fd < 0) {
        reply = "no machine at " + target;
        return ControlResult::Unreachable;
    }
    Header h{};
    std::vector<uint8_t> payload;
    bool answered = send(fd, Type::ControlRequest, 1, Writer().str(command).data()) &&
                    receive(fd, h, payload) == Received::Message;
    ::close(fd);
    Reader r(payload);
    if (answered && h.type == Type::Refused) {
        reply = r.str();
        return ControlResult::Refused;
    }
    if (!answered || h.type != Type::ControlReply) {
        reply = "the machine at " + target + " closed the connection";
        return ControlResult::Unreachable;
    }
    // The body is a u32 flag, then the text. The reader is checked once after both, so a short
    // body or trailing bytes count as unreachable.
    bool done = r.u32() != 0;
    reply = r.str();
    if (!r.ok() || !r.atEnd()) {
        reply = "the machine's answer does not parse";
        return ControlResult::Unreachable;
    }
    return done ? ControlResult::Done : ControlResult::Refused;
}

}  // namespace machine::testing
