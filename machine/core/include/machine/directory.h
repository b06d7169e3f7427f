// The devices the machine publishes to programs: device nodes with their
// service name and device interfaces, and the guard that keeps requests off
// a device that is being removed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "wdm.h"

namespace machine {

struct InterfaceEntry {
    GUID classGuid;
    std::string path;       // the device interface path programs open
    std::string reference;  // its reference string: the subdevice a create opens ("" the device)
};

struct DeviceNode {
    std::string instanceId;  // e.g. "PCI\VEN_10EE&DEV_7011&SUBSYS_004010EE&REV_01\1&2"
    std::string service;     // "ostrel_driver" for the cards
    std::vector<InterfaceEntry> interfaces;
    PDEVICE_OBJECT device = nullptr;  // the device stack's top, where requests go
    std::string description;  // the device description of the installation data (UTF-8)
};

// One published node and what programs hold open on it.
class NodeState {
public:
    explicit NodeState(DeviceNode node) : node_(std::move(node)) {}
    const DeviceNode& node() const { return node_; }

    // A request may run while the node is present; enter() marks it.
    // Every request of every program on the device passes here, so a
    // thread's outermost request marks the node in a slot of the thread's
    // own (written by no other thread) rather than in a count all threads
    // write, and the removal looks at every slot; a request inside another
    // one on the same thread is counted. The lock is taken only by a
    // removal and by the last request it waits for. A thread leaves the
    // nodes it entered in the reverse order.
    bool enter();
    void leave();
    bool removed() const { return removed_.load(); }

    void addFile(PFILE_OBJECT file);
    // Forgets the file; false when retire() already closed it.
    bool dropFile(PFILE_OBJECT file);

private:
    friend class DeviceDirectory;
    DeviceNode node_;
    std::atomic<int> inFlight_{0};
    std::atomic<bool> removed_{false};
    std::mutex lock_;  // the files, and the removal's wait
    std::condition_variable idle_;
    std::set<PFILE_OBJECT> files_;
};

// Sends IRP_MJ_CLEANUP and IRP_MJ_CLOSE for a file object and frees it.
void closeFile(PDEVICE_OBJECT device, PFILE_OBJECT file);
// Sends IRP_MJ_CREATE of `name` (UTF-16 units; empty opens the device
// itself), relative to `related` when given; the new file object, which
// keeps its name, or null with the status.
PFILE_OBJECT openFile(PDEVICE_OBJECT device, NTSTATUS* status, const std::u16string& name = {},
                      PFILE_OBJECT related = nullptr);

class DeviceDirectory {
public:
    std::shared_ptr<NodeState> publish(DeviceNode node);
    // Takes the node away: no new request starts, requests in flight finish,
    // then every file still open on it is closed. Handles that programs hold
    // stay valid, but their requests fail.
    void retire(const std::shared_ptr<NodeState>& node);
    // Present nodes, in publication order.
    std::vector<std::shared_ptr<NodeState>> present() const;
    // The present node with this interface path (compared without case, as
    // the platform's object names are), and the interface's reference string.
    std::shared_ptr<NodeState> find(const std::string& interfacePath, std::string* reference = nullptr) const;

private:
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<NodeState>> nodes_;
};

}  // namespace machine
