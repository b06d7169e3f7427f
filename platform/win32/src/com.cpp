// COM initialisation per thread, and the small process and thread calls.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "objbase.h"

namespace {
thread_local int comDepth = 0;
thread_local DWORD comModel = 0;
}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit)
{
    if (comDepth > 0 && comModel != dwCoInit)
        return RPC_E_CHANGED_MODE;
    comModel = dwCoInit;
    return comDepth++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize(void)
{
    if (comDepth > 0)
        --comDepth;
}

void Sleep(DWORD dwMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds)); }
DWORD GetCurrentThreadId(void) { return DWORD(syscall(SYS_gettid)); }
DWORD GetCurrentProcessId(void) { return DWORD(getpid()); }
