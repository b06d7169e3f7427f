#include "machine/directory.h"

#include <strings.h>

#include <cstdlib>
#include <vector>

#include "nthost/io.h"

namespace machine {

namespace {

// The node a thread's outermost request runs on (null between requests), on
// a line only that thread writes.
struct alignas(64) RequestSlot {
    std::atomic<const NodeState*> node{nullptr};
};

std::mutex slotsLock;
std::vector<RequestSlot*>& slots()
{
    static auto* s = new std::vector<RequestSlot*>;
    return *s;
}

struct ThreadRequests {
    RequestSlot* slot = nullptr;
    int depth = 0;  // the nodes this thread is in
    RequestSlot& ownSlot()
    {
        if (!slot) {
            slot = new RequestSlot;
            std::lock_guard<std::mutex> guard(slotsLock);
            slots().push_back(slot);
        }
        return *slot;
    }
    ~ThreadRequests()
    {
        if (!slot)
            return;
        std::lock_guard<std::mutex> guard(slotsLock);
        std::erase(slots(), slot);
        delete slot;
    }
};

thread_local ThreadRequests threadRequests;

bool inSomeSlot(const NodeState* node)
{
    std::lock_guard<std::mutex> guard(slotsLock);
    for (RequestSlot* s : slots())
        if (s->node.load() == node)
            return true;
    return false;
}

}  // namespace

// The mark (or the count) is set before the removal mark is read, and a
// removal sets its mark before it reads the slots and the count (all
// sequentially consistent): a request either sees the removal and backs
// out, or is seen and waited for.
bool NodeState::enter()
{
    ThreadRequests& t = threadRequests;
    if (t.depth == 0)
        t.ownSlot().node.store(this);
    else
        inFlight_.fetch_add(1);
    ++t.depth;
    if (!removed_.load())
        return true;
    leave();
    return false;
}

void NodeState::leave()
{
    ThreadRequests& t = threadRequests;
    bool last;
    if (--t.depth == 0) {
        t.slot->node.store(nullptr);
        last = true;
    } else {
        last = inFlight_.fetch_sub(1) == 1;
    }
    if (last && removed_.load()) {
        // The removal checks the slots and the count under the lock before
        // it sleeps, so the notice cannot fall between its check and its wait.
        std::lock_guard<std::mutex> guard(lock_);
        idle_.notify_all();
    }
}

void NodeState::addFile(PFILE_OBJECT file)
{
    std::lock_guard<std::mutex> guard(lock_);
    files_.insert(file);
}

// Whichever takes the file out of the set first, this call or retire(), decides who closes it, so
// it is freed once.
bool NodeState::dropFile(PFILE_OBJECT file)
{
    std::lock_guard<std::mutex> guard(lock_);
    return files_.erase(file) > 0;
}

namespace {

// A file object with the storage of its name.
struct NamedFile {
    FILE_OBJECT file{};  // first: the PFILE_OBJECT handed out is this record's
    std::u16string name;
};

}  // namespace

PFILE_OBJECT openFile(PDEVICE_OBJECT device, NTSTATUS* status, const std::u16string& name, PFILE_OBJECT related)
{
    auto* f = new NamedFile{};
    f->name = name;
    PFILE_OBJECT file = &f->file;
    file->Type = 5;
    file->Size = sizeof(FILE_OBJECT);
    file->DeviceObject = device;
    file->RelatedFileObject = related;
    file->FileName.Buffer = f->name.empty() ? nullptr : f->name.data();
    // Length counts bytes in 16 bits: 6 units give 12, and a name can hold at most 32767 units,
    // which onPinCreate() checks beforehand.
    file->FileName.Length = USHORT(f->name.size() * sizeof(char16_t));
    file->FileName.MaximumLength = file->FileName.Length;
    IO_STACK_LOCATION s{};
    s.MajorFunction = IRP_MJ_CREATE;
    s.FileObject = file;
    *status = nthost::io::sendSync(device, s).Status;
    if (!NT_SUCCESS(*status)) {
        delete f;
        return nullptr;
    }
    return file;
}

void closeFile(PDEVICE_OBJECT device, PFILE_OBJECT file)
{
    IO_STACK_LOCATION s{};
    s.FileObject = file;
    s.MajorFunction = IRP_MJ_CLEANUP;
    nthost::io::sendSync(device, s);
    s.MajorFunction = IRP_MJ_CLOSE;
    nthost::io::sendSync(device, s);
    delete reinterpret_cast<NamedFile*>(file);
}

std::shared_ptr<NodeState> DeviceDirectory::publish(DeviceNode node)
{
    auto state = std::make_shared<NodeState>(std::move(node));
    std::lock_guard<std::mutex> guard(lock_);
    nodes_.push_back(state);
    return state;
}

void DeviceDirectory::retire(const std::shared_ptr<NodeState>& node)
{
    std::set<PFILE_OBJECT> files;
    {
        std::unique_lock<std::mutex> guard(node->lock_);
        node->removed_.store(true);
        node->idle_.wait(guard, [&] { return node->inFlight_.load() == 0 && !inSomeSlot(node.get()); });
        files.swap(node->files_);
    }
    for (PFILE_OBJECT f : files)
        closeFile(node->node().device, f);
    std::lock_guard<std::mutex> guard(lock_);
    std::erase(nodes_, node);
}

std::vector<std::shared_ptr<NodeState>> DeviceDirectory::present() const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::shared_ptr<NodeState>> out;
    for (const auto& n : nodes_)
        if (!n->removed())
            out.push_back(n);
    return out;
}

std::shared_ptr<NodeState> DeviceDirectory::find(const std::string& interfacePath, std::string* reference) const
{
    // This walks a snapshot, so the node may be retired before the caller uses it; enter() settles
    // that.
    for (const auto& n : present())
        for (const auto& i : n->node().interfaces)
            if (strcasecmp(i.path.c_str(), interfacePath.c_str()) == 0) {
                if (reference)
                    *reference = i.reference;
                return n;
            }
    return nullptr;
}

}  // namespace machine
