// COM: initialisation per thread, object creation, task memory.
#pragma once

#include "propidl.h"
#include "unknwn.h"
#include "windows.h"

#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0

typedef enum tagCLSCTX {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
} CLSCTX;
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L

#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1

// S_OK the first time on a thread, S_FALSE when already initialised in the
// same model, RPC_E_CHANGED_MODE in the other model.
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize(void);

// Creates an object of a registered class: CO_E_NOTINITIALIZED on a thread
// without CoInitialize(Ex), REGDB_E_CLASSNOTREG for a class nobody
// registered (or a context it is not served in), CLASS_E_NOAGGREGATION with
// an outer unknown, E_POINTER without ppv.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
// Registers a class's factory for the process (the in-process servers of
// the platform's libraries do this when they load); the cookie revokes it.
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);

// Memory that crosses an interface (strings, formats): freed by the caller
// with CoTaskMemFree. CoTaskMemFree(nullptr) does nothing.
LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);
