// How a program sees a pin's buffer: the machine's ClientMapper. The map
// runs on the requesting thread: the buffer's memfd goes over the request's
// connection (SCM_RIGHTS), the program maps it shared and answers its
// address, which the driver writes in KSRTAUDIO_BUFFER. The unmap goes over
// the connection of the request that frees the buffer (a buffer replaced, a
// pin closed) when that is the same program's; otherwise (a removal closing
// the pin) it waits for the program's next request and goes before it. A
// program that ends takes its mappings with it: the machine forgets them.
//
// The clock register is device memory that only the machine's accessors
// reach, so a program is given no address for it (Register null).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "nthost/portcls.h"

namespace machine {

class RemoteMemory;

class ProgramMapper : public nthost::portcls::ClientMapper {
public:
    PVOID mapBuffer(const nthost::portcls::SharedPages& pages, ULONG offset, ULONG size, HANDLE process) override;
    void unmapBuffer(PVOID clientAddress, const nthost::portcls::SharedPages& pages, HANDLE process) override;
    PVOID mapRegister(PVOID kernelAddress, ULONG width, HANDLE process) override;

    // Sends the program's unmaps that waited for a request of it; false when
    // the connection broke.
    bool deliverPending(RemoteMemory& request);
    // The program has ended: its mappings went with it.
    void forgetProcess(int pid);
    // Mappings the program holds (tests).
    size_t mappings(int pid);

private:
    struct Mapping {
        uint64_t base;
        uint64_t length;
    };
    std::mutex lock_;
    std::map<std::pair<int, uint64_t>, Mapping> live_;  // (pid, client address) -> the mapping
    std::map<int, std::vector<Mapping>> pending_;        // unmaps waiting for the program's next request
    // Programs with unmaps waiting (pending_'s size, written under the
    // lock): every request asks, and almost always none wait, so the
    // requests of all programs do not queue on the lock to learn it.
    std::atomic<size_t> waiting_{0};
};

// The one mapper of the machine, given to the kernel layer by the socket server.
ProgramMapper& programMapper();

}  // namespace machine
