// COM initialisation per thread, the process's class table, task memory and
// PROPVARIANTs; and the small process and thread calls.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "objbase.h"

namespace {
// Tracks how deeply each thread has initialised COM and keeps one process-wide table of class
// factories. Registration puts a referenced factory in the table, creation looks it up by class
// and context on an initialised thread, and revocation takes it out by cookie. Table and cookie
// counter share one lock, which is not held while a factory's own code creates an object or drops
// a reference. The PROPVARIANT calls build on the task allocator, so strings, class ids and blobs
// inside a variant must come from it.
thread_local int comDepth = 0;
// Means something only while comDepth is above zero; the next first initialisation overwrites it.
thread_local DWORD comModel = 0;

struct ClassEntry {
    DWORD cookie;
    CLSID clsid;
    IClassFactory* factory;  // referenced while registered
    DWORD context;
};

std::mutex classesLock;
std::vector<ClassEntry>& classes()
{
    static auto* c = new std::vector<ClassEntry>;  // outlives static destructors
    return *c;
}
// Guarded by classesLock. It starts at 1, so a zeroed cookie variable does not match an early
// registration.
DWORD nextCookie = 1;
}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit)
{
    // The whole flag word is compared, so a nested call must repeat the same flags. A refused call
    // leaves the depth alone and must not be paired with CoUninitialize.
    if (comDepth > 0 && comModel != dwCoInit)
        return RPC_E_CHANGED_MODE;
    comModel = dwCoInit;
    // The first call returns S_OK and makes the depth 1; a second returns S_FALSE and makes it 2.
    // Both count as successes and each needs its own CoUninitialize.
    return comDepth++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize(void)
{
    if (comDepth > 0)
        --comDepth;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD, LPDWORD lpdwRegister)
{
    if (!pUnk || !lpdwRegister)
        return E_INVALIDARG;
    IClassFactory* factory = nullptr;
    // The reference that QueryInterface hands out becomes the table's own. It runs before the lock
    // is taken, so a factory that calls back into these functions cannot deadlock.
    if (FAILED(pUnk->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return E_NOINTERFACE;
    std::lock_guard<std::mutex> guard(classesLock);
    *lpdwRegister = nextCookie++;
    // A class may be registered twice: each entry has its own cookie, and lookups take the
    // earliest match.
    classes().push_back({*lpdwRegister, rclsid, factory, dwClsContext});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister)
{
    IClassFactory* factory = nullptr;
    {
        std::lock_guard<std::mutex> guard(classesLock);
        auto& c = classes();
        for (auto it = c.begin(); it != c.end(); ++it)
            if (it->cookie == dwRegister) {
                factory = it->factory;
                c.erase(it);
                break;
            }
    }
    // An unknown cookie, or one already revoked, ends here.
    if (!factory)
        return E_INVALIDARG;
    // Released after the lock is dropped, because the last reference may run a destructor that
    // uses the class table again.
    factory->Release();
    return S_OK;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (comDepth == 0)
        return CO_E_NOTINITIALIZED;
    IClassFactory* factory = nullptr;
    {
        std::lock_guard<std::mutex> guard(classesLock);
        // One shared context bit is enough: an entry registered with 5 serves a request for 4,
        // since 5 & 4 is non-zero.
        for (const auto& e : classes())
            if (e.clsid == rclsid && (e.context & dwClsContext)) {
                factory = e.factory;
                // Taken under the lock, so a concurrent revoke cannot destroy the factory before
                // CreateInstance is done with it.
                factory->AddRef();
                break;
            }
    }
    if (!factory)
        return REGDB_E_CLASSNOTREG;
    HRESULT hr = pUnkOuter ? CLASS_E_NOAGGREGATION : factory->CreateInstance(nullptr, riid, ppv);
    factory->Release();
    return hr;
}

// A zero-byte request still gets a block, so null means only that memory ran out.
LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }
// Size 0 shrinks the block instead of freeing it. On failure the result is null and the old block
// still belongs to the caller.
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return std::realloc(pv, cb ? cb : 1); }
void CoTaskMemFree(LPVOID pv) { std::free(pv); }

void PropVariantInit(PROPVARIANT* pvar)
{
    // All zero bytes make the tag VT_EMPTY, which owns nothing.
    if (pvar)
        std::memset(pvar, 0, sizeof *pvar);
}

HRESULT PropVariantClear(PROPVARIANT* pvar)
{
    if (!pvar)
        return E_INVALIDARG;
    switch (pvar->vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2:
    case VT_UI4: case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_BOOL: case VT_FILETIME:
        break;
    case VT_LPSTR: CoTaskMemFree(pvar->pszVal); break;
    case VT_LPWSTR: CoTaskMemFree(pvar->pwszVal); break;
    case VT_CLSID: CoTaskMemFree(pvar->puuid); break;
    case VT_BLOB: CoTaskMemFree(pvar->blob.pBlobData); break;
    // Returns before the reset, so a variant with an unlisted tag is left as it was.
    default: return DISP_E_BADVARTYPE;
    }
    // Resetting the tag and pointers makes a second clear harmless.
    PropVariantInit(pvar);
    return S_OK;
}

HRESULT PropVariantCopy(PROPVARIANT* pvarDest, const PROPVARIANT* pvarSrc)
{
    if (!pvarDest || !pvarSrc)
        return E_INVALIDARG;
    // Work on a local copy: inline values are complete at once, owned pointers are replaced below,
    // and the destination stays untouched if an allocation fails. Its old contents are
    // overwritten, not freed, so the caller clears them first.
    PROPVARIANT copy = *pvarSrc;
    auto duplicate = [](const void* p, size_t n) -> void* {
        void* d = CoTaskMemAlloc(n);
        if (d)
            std::memcpy(d, p, n);
        return d;
    };
    switch (pvarSrc->vt) {
    case VT_LPSTR:
        if (pvarSrc->pszVal && !(copy.pszVal = static_cast<LPSTR>(duplicate(pvarSrc->pszVal, std::strlen(pvarSrc->pszVal) + 1))))
            return E_OUTOFMEMORY;
        break;
    case VT_LPWSTR:
        if (pvarSrc->pwszVal) {
            size_t n = 0;
            while (pvarSrc->pwszVal[n])
                ++n;
            // The count includes the terminator and is in bytes: two characters take (2 + 1) * 2 =
            // 6.
            if (!(copy.pwszVal = static_cast<LPWSTR>(duplicate(pvarSrc->pwszVal, (n + 1) * sizeof(WCHAR)))))
                return E_OUTOFMEMORY;
        }
        break;
    case VT_CLSID:
        if (pvarSrc->puuid && !(copy.puuid = static_cast<CLSID*>(duplicate(pvarSrc->puuid, sizeof(CLSID)))))
            return E_OUTOFMEMORY;
        break;
    case VT_BLOB:
        // An empty blob owns nothing: the copy must not share its pointer.
        copy.blob.pBlobData = nullptr;
        if (pvarSrc->blob.cbSize &&
            !(copy.blob.pBlobData = static_cast<BYTE*>(duplicate(pvarSrc->blob.pBlobData, pvarSrc->blob.cbSize))))
            return E_OUTOFMEMORY;
        break;
    default:
        break;
    }
    *pvarDest = copy;
    return S_OK;
}

void Sleep(DWORD dwMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds)); }
DWORD GetCurrentThreadId(void) { return DWORD(syscall(SYS_gettid)); }
DWORD GetCurrentProcessId(void) { return DWORD(getpid()); }
