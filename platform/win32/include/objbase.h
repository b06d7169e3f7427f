// COM initialisation, kept per thread.
#pragma once

#include "windows.h"

#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0

// S_OK the first time on a thread, S_FALSE when already initialised in the
// same model, RPC_E_CHANGED_MODE in the other model.
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize(void);
