/*
 * Builds a card through its factory on a hand-made device stack, without DriverEntry or PortCls's
 * AddDevice, so that tests can reach the card object itself. The CardRig constructor prepares
 * simulator, driver object, device and factory; start() then creates the card, and send() passes
 * an IRP through the local dispatch routine to the driver's control handler. remove() undoes
 * start() and may be called twice, since the destructor calls it again. LayerScope resets state
 * that all rigs share, so it has to be declared before a rig and outlive it.
 */
#include "card_rig.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/card_binding.h"
#include "control/control_request.h"
#include "common/pool_tags.h"
#include "nthost/cpu.h"
#include "nthost/io.h"
#include "nthost/log.h"
#include "nthost/pool.h"

namespace rig {

namespace {

// The adapter's device-control hook as the driver installs it.
NTSTATUS dispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_OSTREL_COMMAND)
        return handleControlRequest(device, stack->FileObject, irp, stack->Parameters.DeviceIoControl.InputBufferLength,
                                    stack->Parameters.DeviceIoControl.OutputBufferLength);
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // The IRP is not touched after its completion, so the constant is returned rather than the
    // IRP's status field; the two must agree.
    return STATUS_NOT_SUPPORTED;
}

// memcpy allows any alignment and takes the host's byte order, which must be little-endian. The
// offset is not checked: a 32-bit read may start at 508 at the latest.
template <typename T>
T readLe(const std::array<uint8_t, 512>& b, size_t offset)
{
    T v;
    std::memcpy(&v, &b[offset], sizeof v);
    return v;
}

}  // namespace

uint16_t Reply::u16(size_t offset) const { return readLe<uint16_t>(bytes, offset); }
uint32_t Reply::u32(size_t offset) const { return readLe<uint32_t>(bytes, offset); }
uint64_t Reply::u64(size_t offset) const { return readLe<uint64_t>(bytes, offset); }

bool Reply::zeroOutside(size_t from, size_t to) const
{
    // The range is half-open: zeroOutside(0, 16) checks bytes 16 to 511, and an empty range checks
    // all of them.
    for (size_t i = 0; i < bytes.size(); ++i)
        if ((i < from || i >= to) && bytes[i] != 0)
            return false;
    return true;
}

CommandRequest request(ULONG command, ULONG arg0, ULONG arg1, ULONG64 arg2, ULONG64 buffer)
{
    return CommandRequest{command, ostrel::kRequestFrameSize, arg0, arg1, arg2, buffer};
}

LayerScope::LayerScope()
{
    nthost::cpu::fake("GenuineIntel", 6, 94);
    nthost::log::clear();
    nthost::io::clearErrorLog();
    nthost::pool::clearFailure();
}

LayerScope::~LayerScope()
{
    // Disarmed here as well, so that a failure never reached in this test cannot hit code that
    // runs before the next scope.
    nthost::pool::clearFailure();
    nthost::cpu::useReal();
}

sim::CardConfig k1Config(bool mic)
{
    sim::CardConfig c;
    c.modelCode = 2;
    c.micOption = mic;
    return c;
}

sim::CardConfig madiConfig()
{
    sim::CardConfig c;
    c.modelCode = 1;
    return c;
}

UNICODE_STRING serviceKeyPath()
{
    UNICODE_STRING path;
    // The string points into the static constant, so the returned copy stays valid and nothing has
    // to be freed.
    RtlInitUnicodeString(&path, kServiceKey);
    return path;
}

FlashFile::FlashFile(const std::string& name)
    : path_("/tmp/driver_tests_" + std::to_string(getpid()) + "_" + name + ".flash")
{
    // The process id keeps parallel test runs apart; a file left under the same name would
    // otherwise be read as a stored configuration.
    std::remove(path_.c_str());
}

FlashFile::~FlashFile() { std::remove(path_.c_str()); }

CardRig::CardRig(const sim::CardConfig& config, ULONG guard) : sim_(std::make_unique<sim::Card>(config))
{
    driver_ = nthost::io::createDriver(u"ostrel_driver");
    driver_->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatchDeviceControl;
    NTSTATUS status = IoCreateDevice(driver_, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo_);
    NT_ASSERT(NT_SUCCESS(status));
    IoAttachDeviceToDeviceStack(fdo_, sim_->bus().pdo());
    // A device created outside AddDevice or DriverEntry keeps this flag until its creator clears
    // it.
    fdo_->Flags &= ~DO_DEVICE_INITIALIZING;
    UNICODE_STRING path = serviceKeyPath();
    factory_ = new (NonPagedPoolNx, kPoolTagDriver) OstrelCardFactory(driver_, &path, guard);
}

CardRig::~CardRig()
{
    // The card goes before the factory and the device it was built with. IoDetachDevice takes the
    // lower device, hence the PDO, and the simulator that owns it goes last.
    remove();
    delete factory_;
    IoDetachDevice(sim_->bus().pdo());
    IoDeleteDevice(fdo_);
    nthost::io::deleteDriver(driver_);
    sim_.reset();
}

NTSTATUS CardRig::start()
{
    PRESOURCELIST list = nullptr;
    NTSTATUS status = PcNewResourceList(&list, nullptr, PagedPool, sim_->bus().translatedResources(),
                                        sim_->bus().rawResources());
    if (!NT_SUCCESS(status))
        return status;
    status = factory_->createCard(sim_->bus().pdo(), fdo_, list, &unknown_);
    // Only the rig's own reference is dropped, on success and failure alike.
    list->Release();
    if (!NT_SUCCESS(status))
        return status;
    IOstrelCard* itf = nullptr;
    if (NT_SUCCESS(unknown_->QueryInterface(IID_IOstrelCard, reinterpret_cast<PVOID*>(&itf)))) {
        card_ = static_cast<OstrelCard*>(itf);
        // The query's reference is given back at once: card_ is a borrowed pointer that unknown_
        // keeps alive, so both are cleared together in remove().
        itf->Release();
    }
    return status;
}

OstrelCard* boundCard(PDEVICE_OBJECT device)
{
    OstrelCard* card = getCard(device);
    if (card)
        card->Release();
    return card;
}

VOID CardRig::remove()
{
    if (unknown_) {
        int removal;
        // IoReleaseRemoveLockAndWait must be preceded by an acquire of its own. It then blocks
        // until all other holders have released the lock and makes later acquires fail, so no
        // request is still using the card when it is detached and released below.
        if (card_ && NT_SUCCESS(IoAcquireRemoveLock(card_->removeLock(), &removal)))
            IoReleaseRemoveLockAndWait(card_->removeLock(), &removal);
        detachCard(fdo_);
        unknown_->Release();
    }
    unknown_ = nullptr;
    card_ = nullptr;
}

Reply CardRig::send(const CommandRequest& r, ULONG inLength, ULONG outLength)
{
    // At least one byte, so that data() is a usable pointer even when both lengths are zero; the
    // copy below cuts the request to fit a short buffer.
    std::vector<uint8_t> buffer(std::max<size_t>({inLength, outLength, 1}), 0);
    // A pattern where the reply goes, so that bytes the driver leaves show.
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = uint8_t(0xA5 ^ i);
    std::memcpy(buffer.data(), &r, std::min<size_t>(sizeof r, buffer.size()));

    IO_STACK_LOCATION top = {};
    top.MajorFunction = IRP_MJ_DEVICE_CONTROL;
    top.Parameters.DeviceIoControl.IoControlCode = IOCTL_OSTREL_COMMAND;
    top.Parameters.DeviceIoControl.InputBufferLength = inLength;
    top.Parameters.DeviceIoControl.OutputBufferLength = outLength;
    IO_STATUS_BLOCK io = nthost::io::sendSync(fdo_, top, buffer.data());

    Reply reply;
    reply.status = io.Status;
    reply.information = io.Information;
    // A buffer shorter than 512 bytes leaves the rest of the reply at zero, not at the fill
    // pattern.
    std::memcpy(reply.bytes.data(), buffer.data(), std::min<size_t>(reply.bytes.size(), buffer.size()));
    return reply;
}

NTSTATUS CardRig::openStream(bool playback, ULONG rate)
{
    auto& stream = streams_[playback ? 1 : 0];
    // The card receives pointers into this object, so it must stay in place while the stream is
    // open. A second open in the same direction frees the previous object; close that stream
    // first.
    stream = std::make_unique<TestStream>(playback, 0, 16, 2, rate, 1024);
    return card_->openStream(&stream->id, &stream->progress, &stream->buffer, &stream->format);
}

VOID CardRig::closeStream(bool playback)
{
    if (auto& stream = streams_[playback ? 1 : 0])
        card_->closeStream(&stream->id);
}

}  // namespace rig
