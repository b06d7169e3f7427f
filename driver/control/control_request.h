// The entry of the card's control request (code IOCTL_OSTREL_COMMAND).
#pragma once

#include "command_frames.h"

class OstrelCard;

// Completes the IRP itself and returns the status it completed it with.
_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS handleControlRequest(PDEVICE_OBJECT DeviceObject, PFILE_OBJECT FileObject, PIRP Irp,
                              ULONG InputBufferLength, ULONG OutputBufferLength);

// Runs one request through the card's command chain, one command at a time
// per card.
_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS executeCommand(OstrelCard* card, const CommandRequest& request, CommandReply& reply);

// The status of a request to a device that has no card attached (not
// started, started without hardware, or being removed): nothing is run.
constexpr NTSTATUS kNoCardStatus = STATUS_DEVICE_NOT_READY;
