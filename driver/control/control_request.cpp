/*
 * Takes one control IRP from arrival to completion. The request is copied out of the shared system
 * buffer, the card is referenced and its remove lock taken, and the command chain then runs under
 * the card's mutex and writes its reply into that same buffer. Every exit of handleControlRequest
 * goes through complete(), after which the IRP must not be touched.
 */
#include "control_request.h"

#include "command_handler.h"
#include "ostrel_card.h"
#include "common/card_binding.h"

namespace {

NTSTATUS complete(PIRP Irp, NTSTATUS status, ULONG_PTR information)
{
    Irp->IoStatus.Status = status;
    Irp->IoStatus.Information = information;
    IofCompleteRequest(Irp, IO_NO_INCREMENT);
    // The status comes from the parameter, because the IRP may already be freed once it is
    // completed.
    return status;
}

}  // namespace

_Use_decl_annotations_
NTSTATUS executeCommand(OstrelCard* card, const CommandRequest& request, CommandReply& reply)
{
    PAGED_CODE();
    KeAcquireGuardedMutex(card->commandMutex());
    // A card without a chain gets an error status instead of a null call, and the mutex is still
    // released below.
    NTSTATUS status = card->commandChain() ? card->commandChain()->process(request, reply) : STATUS_INVALID_DEVICE_STATE;
    KeReleaseGuardedMutex(card->commandMutex());
    return status;
}

_Use_decl_annotations_
NTSTATUS handleControlRequest(PDEVICE_OBJECT DeviceObject, PFILE_OBJECT, PIRP Irp, ULONG InputBufferLength,
                              ULONG OutputBufferLength)
{
    PAGED_CODE();
    // One buffer serves both directions, so both lengths are checked before anything is copied.
    if (InputBufferLength < sizeof(CommandRequest) || OutputBufferLength < sizeof(CommandReply) ||
        !Irp->AssociatedIrp.SystemBuffer)
        return complete(Irp, STATUS_BUFFER_TOO_SMALL, 0);

    // The reply is written over the request: the handlers read this copy.
    CommandRequest request;
    std::memcpy(&request, Irp->AssociatedIrp.SystemBuffer, sizeof request);

    OstrelCard* card = getCard(DeviceObject);  // referenced
    if (!card)
        return complete(Irp, kNoCardStatus, 0);
    // A removal that has begun refuses the request; one that begins now
    // waits until it ends.
    NTSTATUS status = IoAcquireRemoveLock(card->removeLock(), Irp);
    ULONG_PTR information = 0;
    if (NT_SUCCESS(status)) {
        auto* reply = static_cast<CommandReply*>(Irp->AssociatedIrp.SystemBuffer);
        status = executeCommand(card, request, *reply);
        // Information is the byte count handed back to the requester, so a failed command returns
        // no reply data.
        information = NT_SUCCESS(status) ? sizeof(CommandReply) : 0;
        IoReleaseRemoveLock(card->removeLock(), Irp);
    } else {
        status = kNoCardStatus;
    }
    // The reference is dropped last, because the remove lock is reached through the card.
    card->Release();
    return complete(Irp, status, information);
}
