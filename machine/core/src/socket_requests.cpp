#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "connection_spin.h"
#include "machinelink/link.h"
#include "nthost/io.h"
#include "nthost/object.h"
#include "nthost/scheduling.h"
#include "nthost/user.h"
#include "portcls/ks.h"
#include "program_mapper.h"
#include "remote_memory.h"
#include "request_rhythm.h"
#include "server_state.h"
#include "shared_events.h"

namespace machine {

namespace {

namespace ml = machinelink;
using ml::Type;

std::vector<uint8_t> statusOnly(NTSTATUS status) { return ml::Writer().u32(uint32_t(status)).data(); }

}  // namespace

// One message of a connection being served.
struct SocketServer::Request {
    int fd;
    const ml::Header& header;
    ml::Reader& in;
    uint64_t connectionId;
    const std::shared_ptr<Process>& process;
    int& passedFd;  // a descriptor that came with the message; a handler that keeps it sets -1
    HandleCopies& handles;  // the connection's copies of the handles it used
};

// The messages a program may send, each with its handler. A handler returns
// false when the message does not parse or the connection broke: the
// connection then ends.
const SocketServer::RequestRoute SocketServer::kRoutes[] = {
    {uint32_t(Type::EnumerateRequest), &SocketServer::onEnumerate},
    {uint32_t(Type::CreateRequest), &SocketServer::onCreate},
    {uint32_t(Type::CloseRequest), &SocketServer::onClose},
    {uint32_t(Type::IoctlRequest), &SocketServer::onIoctl},
    {uint32_t(Type::PinCreateRequest), &SocketServer::onPinCreate},
    {uint32_t(Type::NeitherIoctlRequest), &SocketServer::onNeitherIoctl},
    {uint32_t(Type::NeitherIoctlCopyRequest), &SocketServer::onNeitherIoctl},
    {uint32_t(Type::ControlRequest), &SocketServer::onControl},
    {uint32_t(Type::EventShareRequest), &SocketServer::onEventShare},
    {uint32_t(Type::EventCloseRequest), &SocketServer::onEventClose},
    {uint32_t(Type::SchedulingRequest), &SocketServer::onScheduling},
};

// The connection's thread takes the program thread's real-time priority,
// below the DPC threads, when the machine runs in real time (a device
// control runs in its caller's thread on the platform; here the thread
// that serves it would otherwise wait behind every ordinary thread). Where
// the system refuses, the thread stays as it is: the answer is success all
// the same, as the priority is the scheduler's to give.
bool SocketServer::onScheduling(Request& r)
{
    uint32_t priority = r.in.u32();
    if (!r.in.ok() || !r.in.atEnd())
        return false;
    nthost::scheduling::serveAt(int(std::min<uint32_t>(priority, 99)));
    return ml::send(r.fd, Type::SchedulingReply, r.header.requestId, statusOnly(STATUS_SUCCESS));
}

bool SocketServer::onEventShare(Request& r)
{
    uint64_t programHandle = r.in.u64();
    if (!r.in.ok() || !r.in.atEnd() || r.passedFd < 0)
        return false;
    NTSTATUS status = STATUS_SUCCESS;
    HANDLE handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(r.process->lock);
        auto it = r.process->events.find(programHandle);
        if (it != r.process->events.end())
            handle = it->second;  // shared before: the same entry
        else if (r.process->events.size() >= size_t(limits_.eventsPerProcess))
            status = STATUS_INSUFFICIENT_RESOURCES;
    }
    if (!handle && NT_SUCCESS(status)) {
        int fd = std::exchange(r.passedFd, -1);
        handle = enterSharedEvent(fd, r.process->pid, &status);
        HANDLE spare = nullptr;
        if (handle) {
            // Another thread of the program may have shared the same event meanwhile.
            std::lock_guard<std::mutex> guard(r.process->lock);
            auto [it, fresh] = r.process->events.try_emplace(programHandle, handle);
            if (!fresh) {
                spare = handle;
                handle = it->second;
            }
        }
        if (spare)
            nthost::ob::closeHandle(spare, reinterpret_cast<HANDLE>(intptr_t(r.process->pid)));
    }
    return ml::send(r.fd, Type::EventShareReply, r.header.requestId,
                    ml::Writer().u32(uint32_t(status)).u64(uint64_t(reinterpret_cast<uintptr_t>(handle))).data());
}

bool SocketServer::onEventClose(Request& r)
{
    uint64_t programHandle = r.in.u64();
    if (!r.in.ok() || !r.in.atEnd())
        return false;
    HANDLE handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(r.process->lock);
        auto it = r.process->events.find(programHandle);
        if (it != r.process->events.end()) {
            handle = it->second;
            r.process->events.erase(it);
        }
    }
    // A pin that registered the event keeps it until it lets go.
    if (handle)
        nthost::ob::closeHandle(handle, reinterpret_cast<HANDLE>(intptr_t(r.process->pid)));
    return ml::send(r.fd, Type::CloseReply, r.header.requestId,
                    statusOnly(handle ? STATUS_SUCCESS : STATUS_INVALID_HANDLE));
}

void closeSharedEvents(SocketServer::Process& process)
{
    std::map<uint64_t, HANDLE> events;
    {
        std::lock_guard<std::mutex> guard(process.lock);
        events.swap(process.events);
    }
    for (auto& [program, handle] : events)
        nthost::ob::closeHandle(handle, reinterpret_cast<HANDLE>(intptr_t(process.pid)));
}

bool SocketServer::onEnumerate(Request& r)
{
    auto nodes = directory_.present();
    ml::Writer w;
    w.u32(uint32_t(nodes.size()));
    for (const auto& n : nodes) {
        w.str(n->node().instanceId).str(n->node().service).str(n->node().description).u32(uint32_t(n->node().interfaces.size()));
        for (const auto& i : n->node().interfaces)
            w.raw(&i.classGuid, sizeof(GUID)).str(i.path);
    }
    return r.in.atEnd() && ml::send(r.fd, Type::EnumerateReply, r.header.requestId, w.data());
}

bool SocketServer::onCreate(Request& r)
{
    std::string path = r.in.str();
    r.in.u32();  // desired access: every interface opens read-write
    if (!r.in.ok() || !r.in.atEnd())
        return false;
    NTSTATUS status = STATUS_OBJECT_NAME_NOT_FOUND;
    uint64_t handle = 0;
    std::string reference;
    if (auto node = directory_.find(path, &reference); node && node->enter()) {
        // The reference string names the filter ("\Wave1"); the machine's
        // reference strings are ASCII.
        std::u16string name = reference.empty() ? u"" : u"\\" + std::u16string(reference.begin(), reference.end());
        if (PFILE_OBJECT file = openFile(node->node().device, &status, name))
            handle = addHandle(r, node, file);
        node->leave();
    }
    return ml::send(r.fd, Type::CreateReply, r.header.requestId,
                    ml::Writer().u32(uint32_t(status)).u64(handle).data());
}

uint64_t SocketServer::addHandle(Request& r, const std::shared_ptr<NodeState>& node, PFILE_OBJECT file)
{
    node->addFile(file);
    std::lock_guard<std::mutex> guard(r.process->lock);
    uint64_t handle = r.process->nextHandle++;
    r.process->handles[handle] = {node, file};
    return handle;
}

const SocketServer::Process::Handle* findHandle(SocketServer::Process& process, HandleCopies& copies,
                                                uint64_t handle)
{
    // A close that happens after this look is seen by the next lookup; one
    // that races with the copy below leaves it stale only until then too,
    // since the copy keeps the count read before it.
    uint64_t closes = process.closes.load(std::memory_order_acquire);
    if (closes != copies.closes) {
        copies.handles.clear();
        copies.closes = closes;
    }
    if (auto it = copies.handles.find(handle); it != copies.handles.end())
        return &it->second;
    std::lock_guard<std::mutex> guard(process.lock);
    auto it = process.handles.find(handle);
    if (it == process.handles.end())
        return nullptr;
    return &copies.handles.emplace(handle, it->second).first->second;
}

bool SocketServer::onPinCreate(Request& r)
{
    uint64_t filter = r.in.u64();
    r.in.u32();  // desired access: a pin opens read-write
    std::vector<uint8_t> connection = r.in.bytes();
    if (!r.in.ok() || !r.in.atEnd())
        return false;
    // The connection rides in the create's name as UTF-16 units after
    // KSSTRING_Pin and a backslash, as the platform's KsCreatePin sends it;
    // a name's length is 16 bits.
    std::u16string name = std::u16string(KSSTRING_Pin) + u"\\";
    NTSTATUS status = STATUS_INVALID_HANDLE;
    uint64_t handle = 0;
    const Process::Handle* found = findHandle(*r.process, r.handles, filter);
    Process::Handle h = found ? *found : Process::Handle{};
    if ((connection.size() + 1) / 2 + name.size() > 0xFFFF / sizeof(char16_t)) {
        status = STATUS_INVALID_BUFFER_SIZE;
    } else if (h.node && !h.node->enter()) {
        status = STATUS_DEVICE_REMOVED;
    } else if (h.node) {
        std::u16string tail((connection.size() + 1) / 2, u'\0');
        std::memcpy(tail.data(), connection.data(), connection.size());
        RemoteMemory remote(r.fd, r.header.requestId, limits_, r.process->pid);
        RemoteMemory::Current current(&remote);
        PFILE_OBJECT file;
        {
            nthost::user::Scope scope(&remote, reinterpret_cast<HANDLE>(r.connectionId),
                                      reinterpret_cast<HANDLE>(intptr_t(r.process->pid)));
            file = openFile(h.node->node().device, &status, name + tail, h.file);
        }
        if (file) {
            // The filter's file is needed only by the create: the pin holds
            // its filter, and the program may close the filter's handle first.
            file->RelatedFileObject = nullptr;
            handle = addHandle(r, h.node, file);
        }
        h.node->leave();
        if (remote.broken())
            return false;
    }
    return ml::send(r.fd, Type::CreateReply, r.header.requestId,
                    ml::Writer().u32(uint32_t(status)).u64(handle).data());
}

bool SocketServer::onNeitherIoctl(Request& r)
{
    ml::NeitherIoctl n;
    if (!n.parse(r.header.type, r.in))
        return false;
    NTSTATUS status = STATUS_INVALID_HANDLE;
    ULONG_PTR information = 0;
    static const Process::Handle none{};
    const Process::Handle* found = findHandle(*r.process, r.handles, n.handle);
    const Process::Handle& h = found ? *found : none;
    RemoteMemory remote(r.fd, r.header.requestId, limits_, r.process->pid);
    RemoteMemory::Current current(&remote);
    // The copies that came with a small property serve the driver's copies
    // of those bytes without asking the program.
    CopiedMemory memory(remote);
    size_t value = 0;
    if (n.copied) {
        memory.add(n.input, std::move(n.property), false);
        value = memory.add(n.output, std::move(n.value), (n.flags & ml::kCopyWritable) != 0);
    }
    if ((n.code & 3) != METHOD_NEITHER) {
        status = STATUS_INVALID_PARAMETER;  // other methods carry their buffers in the request
    } else if (h.node && !h.node->enter()) {
        status = STATUS_DEVICE_REMOVED;
    } else if (h.node) {
        IO_STACK_LOCATION s{};
        s.MajorFunction = IRP_MJ_DEVICE_CONTROL;
        s.FileObject = h.file;
        s.Parameters.DeviceIoControl.IoControlCode = n.code;
        s.Parameters.DeviceIoControl.InputBufferLength = n.inputLength;
        s.Parameters.DeviceIoControl.OutputBufferLength = n.outputLength;
        s.Parameters.DeviceIoControl.Type3InputBuffer = reinterpret_cast<PVOID>(n.input);
        {
            // The driver reads and writes the program's buffers through its
            // requester-memory copies, served over this connection.
            nthost::user::Scope scope(&memory, reinterpret_cast<HANDLE>(r.connectionId),
                                      reinterpret_cast<HANDLE>(intptr_t(r.process->pid)));
            IO_STATUS_BLOCK io =
                nthost::io::sendSync(h.node->node().device, s, nullptr, reinterpret_cast<PVOID>(n.output));
            status = io.Status;
            information = io.Information;
        }
        h.node->leave();
    }
    if (remote.broken())
        return false;
    // The value the driver wrote in the copy goes back for the program to
    // store in its buffer.
    const std::vector<uint8_t>* written = n.copied ? memory.written(value) : nullptr;
    ml::Writer w;
    w.u32(uint32_t(status)).u64(information);
    if (written)
        w.bytes(written->data(), written->size());
    else
        w.bytes(nullptr, 0);
    return ml::send(r.fd, Type::IoctlReply, r.header.requestId, w.data());
}

bool SocketServer::onClose(Request& r)
{
    uint64_t handle = r.in.u64();
    if (!r.in.ok() || !r.in.atEnd())
        return false;
    Process::Handle h{};
    bool found;
    {
        std::lock_guard<std::mutex> guard(r.process->lock);
        auto it = r.process->handles.find(handle);
        found = it != r.process->handles.end();
        if (found) {
            h = it->second;
            r.process->handles.erase(it);
            r.process->closes.fetch_add(1, std::memory_order_release);
        }
    }
    // A pin's buffer is unmapped in the program as the pin closes.
    RemoteMemory remote(r.fd, r.header.requestId, limits_, r.process->pid);
    if (found) {
        RemoteMemory::Current current(&remote);
        closeHandle(h);
    }
    if (remote.broken())
        return false;
    return ml::send(r.fd, Type::CloseReply, r.header.requestId,
                    statusOnly(found ? STATUS_SUCCESS : STATUS_INVALID_HANDLE));
}

bool SocketServer::onIoctl(Request& r)
{
    uint64_t handle = r.in.u64();
    uint32_t code = r.in.u32();
    uint32_t outLength = r.in.u32();
    std::vector<uint8_t> input = r.in.bytes();
    if (!r.in.ok() || !r.in.atEnd() || outLength > ml::kMaxPayload - 64)
        return false;
    static const Process::Handle none{};
    const Process::Handle* found = findHandle(*r.process, r.handles, handle);
    const Process::Handle& h = found ? *found : none;
    NTSTATUS status = STATUS_INVALID_HANDLE;
    ULONG_PTR information = 0;
    std::vector<uint8_t> system(std::max<size_t>(input.size(), outLength));
    RemoteMemory remote(r.fd, r.header.requestId, limits_, r.process->pid);
    RemoteMemory::Current current(&remote);
    if (h.node && !h.node->enter()) {
        status = STATUS_DEVICE_REMOVED;
    } else if (h.node) {
        std::copy(input.begin(), input.end(), system.begin());
        IO_STACK_LOCATION s{};
        s.MajorFunction = IRP_MJ_DEVICE_CONTROL;
        s.FileObject = h.file;
        s.Parameters.DeviceIoControl.IoControlCode = code;
        s.Parameters.DeviceIoControl.InputBufferLength = ULONG(input.size());
        s.Parameters.DeviceIoControl.OutputBufferLength = outLength;
        {
            // The driver runs in this thread as the requesting thread.
            nthost::user::Scope scope(&remote, reinterpret_cast<HANDLE>(r.connectionId),
                                      reinterpret_cast<HANDLE>(intptr_t(r.process->pid)));
            IO_STATUS_BLOCK io = nthost::io::sendSync(h.node->node().device, s,
                                                      system.empty() ? nullptr : system.data());
            status = io.Status;
            information = io.Information;
        }
        h.node->leave();
    }
    if (remote.broken())
        return false;
    // Buffered output returns only on success or warning statuses.
    size_t outBytes = (uint32_t(status) >> 30) == 3 ? 0 : std::min<size_t>(information, outLength);
    ml::Writer w;
    w.u32(uint32_t(status)).u64(information).bytes(system.data(), outBytes);
    return ml::send(r.fd, Type::IoctlReply, r.header.requestId, w.data());
}

bool SocketServer::onControl(Request& r)
{
    std::string command = r.in.str();
    if (!r.in.ok() || !r.in.atEnd())
        return false;
    std::string reply = "no control interface";
    bool done = control_ && control_(command, reply);
    return ml::send(r.fd, Type::ControlReply, r.header.requestId, ml::Writer().u32(done).str(reply).data());
}

void SocketServer::serve(int fd, uint64_t connectionId, std::shared_ptr<Process> process)
{
    ml::Header header;
    std::vector<uint8_t> payload;
    // A connection may stay idle, but a message once begun must be complete
    // within its bound.
    // A program's next request often follows its reply at once (a program
    // walking a card's nodes): a short spin hears it without a wake-up.
    int passed = -1;
    HandleCopies handles;
    // The connection keeps its spinning turn while its program's requests
    // keep coming within the spin: a spinner's count is written only as
    // the connection starts and stops spinning, not on every request.
    ml::Spinners::Turn turn(connectionSpinners());
    RequestRhythm rhythm({-1, limits_.messageMs, kRequestSpinUs, &connectionSpinners(), &turn});
    ml::Waits waits = rhythm.next(false);
    for (;;) {
        const auto waitStart = std::chrono::steady_clock::now();
        if (ml::receive(fd, header, payload, waits, &passed) != ml::Received::Message)
            break;
        rhythm.arrived(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - waitStart).count());
        ml::Reader in(payload);
        // The program waits meanwhile; a thread that kept its turn is counted among the spinners already.
        std::optional<ml::Spinners::Worker> working;
        if (!turn.held())
            working.emplace(connectionSpinners());
        Request request{fd, header, in, connectionId, process, passed, handles};
        // Unmaps that waited for this program go before its request.
        RemoteMemory pending(fd, header.requestId, limits_, process->pid);
        // A reply type, or one the machine never receives, ends the connection.
        auto route = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                  [&](const RequestRoute& x) { return x.type == uint32_t(header.type); });
        bool served = route != std::end(kRoutes) && programMapper().deliverPending(pending) &&
                      (this->*route->handler)(request);
        if (passed >= 0)
            ::close(std::exchange(passed, -1));
        if (!served)
            break;
        waits = rhythm.next(nthost::scheduling::servesRealTime());
    }
    releaseProcess(process);
    process.reset();
    ::close(fd);
    forget(connectionId);
}

}  // namespace machine
