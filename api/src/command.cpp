/*
 * Builds request frames and sends them to the driver through one replaceable function pointer. The
 * pointer is atomic, so it can be swapped while other threads send.
 */
#include "command.h"

#include <atomic>

#include "trace.h"

namespace Ostrel::detail {
namespace {

std::atomic<DeviceControlFn> deviceControl{&DeviceIoControl};

}  // namespace

void setDeviceControl(DeviceControlFn fn) { deviceControl = fn ? fn : &DeviceIoControl; }

CommandRequest makeRequest(ostrel::CommandCode command, uint32_t arg0, uint32_t arg1)
{
    CommandRequest r{};
    r.command = command;
    r.size = ostrel::kRequestFrameSize;
    r.arg0 = arg0;
    r.arg1 = arg1;
    return r;
}

bool sendCommand(HANDLE device, CommandRequest& request, CommandReply& reply)
{
    // Set again because a caller may pass a request that makeRequest did not build.
    request.size = ostrel::kRequestFrameSize;
    std::memset(reply.bytes, 0, sizeof reply.bytes);
    // The first eight reply bytes are the command and the frame size.
    uint32_t head[2] = {request.command, ostrel::kReplyFrameSize};
    std::memcpy(reply.bytes, head, sizeof head);
    DWORD returned = 0;
    if (!deviceControl.load()(device, ostrel::kControlRequestCode, &request, sizeof request, &reply, sizeof reply, &returned,
                              nullptr)) {
        reportLastError();
        return false;
    }
    return true;
}

}  // namespace Ostrel::detail
