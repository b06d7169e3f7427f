// Handles of the requesting program and the objects behind them, as
// drivers resolve them (a notification event handed in a property request).
#pragma once

#include "nt/sync.h"

#define EVENT_QUERY_STATE 0x0001
#define EVENT_MODIFY_STATE 0x0002
#define SYNCHRONIZE 0x00100000
#define EVENT_ALL_ACCESS 0x001F0003

#define STATUS_OBJECT_TYPE_MISMATCH ((NTSTATUS)0xC0000024L)

typedef struct _OBJECT_TYPE* POBJECT_TYPE;
extern POBJECT_TYPE* ExEventObjectType;

// Resolves a handle of the requesting process (PsGetCurrentProcessId) to
// its object with one reference, released by ObDereferenceObject.
// STATUS_INVALID_HANDLE for a handle the process does not have,
// STATUS_OBJECT_TYPE_MISMATCH for an object of another type (ObjectType
// null accepts any), STATUS_ACCESS_DENIED when the handle was not granted
// DesiredAccess (checked for user-mode requests only).
NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                   KPROCESSOR_MODE AccessMode, PVOID* Object, PVOID HandleInformation);
