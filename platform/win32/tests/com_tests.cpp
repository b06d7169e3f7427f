// COM in the Win32 layer: apartments per thread, the class table, and
// PROPVARIANTs that own their strings and blobs.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "objbase.h"

namespace {

// Follows one thread's initialisation count up and back to zero, with a second thread in between
// to show that the count and the mode are not shared.
TEST(Com, ApartmentsArePerThreadAndCountTheirInitialisations)
{
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // S_FALSE still counts as an initialisation and needs its own CoUninitialize. The refused call
    // after it does not, which is why two calls balance the three attempts on this thread.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);  // its own apartment
        CoUninitialize();
    }).join();
    CoUninitialize();
    CoUninitialize();
    // Starts non-null so that the check below proves the failing call cleared it.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_ALL, IID_IUnknown, &p), CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
}

// A class whose objects count themselves.
int liveObjects = 0;
// Starts with one reference, held by whoever created it, and deletes itself when the last is
// released. liveObjects then shows whether a path through CoCreateInstance leaks an object.
struct Object : IUnknown {
    ULONG refs = 1;
    Object() { ++liveObjects; }
    ~Object() { --liveObjects; }
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        // The count is copied first because the member is gone once the object has been deleted.
        ULONG r = --refs;
        if (!r)
            delete this;
        return r;
    }
};
// Lives on the test's stack, so Release only counts and never deletes. The test reads refs
// directly to see what the class table holds.
struct Factory : IClassFactory {
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        *ppv = iid == IID_IUnknown || iid == IID_IClassFactory ? this : nullptr;
        if (!*ppv)
            return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** ppv) override
    {
        auto* o = new Object;
        // QueryInterface adds the caller's reference and Release gives up the creator's. On
        // success one reference is left; for an unsupported interface the count falls to zero and
        // the object is deleted here.
        HRESULT hr = o->QueryInterface(iid, ppv);
        o->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

TEST(Com, RegisteredClassesAreCreatedUntilRevoked)
{
    constexpr CLSID kClass = {0x1234, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    Factory factory;
    DWORD cookie = 0;
    // Registered before this thread has an apartment; only creating objects needs one.
    ASSERT_EQ(CoRegisterClassObject(kClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_EQ(factory.refs, 2u);  // the table holds it
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(liveObjects, 1);
    object->Release();
    EXPECT_EQ(liveObjects, 0);
    void* p = nullptr;
    // The factory does build an object here, whose QueryInterface then refuses. The later check
    // that liveObjects is 0 shows it was freed.
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IClassFactory, &p), E_NOINTERFACE);
    // The factory merely serves as a non-null outer object; aggregation is refused whatever it is.
    EXPECT_EQ(CoCreateInstance(kClass, &factory, CLSCTX_ALL, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    // The class was registered as an in-process server, so asking for a local server alone does
    // not find it.
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(liveObjects, 0);
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    // Revoking must give back the table's reference, since the factory goes away with this
    // function.
    EXPECT_EQ(factory.refs, 1u);
    // A cookie works once.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

// Copies a string, a filled blob, an empty blob and a plain number, then clears each copy. The
// sources point at arrays on the stack, so they are never cleared themselves.
TEST(Com, PropVariantCopiesOwnTheirValues)
{
    WCHAR text[] = u"OSTREL";
    BYTE bytes[3] = {1, 2, 3};
    PROPVARIANT values[4];
    for (auto& v : values)
        PropVariantInit(&v);
    values[0].vt = VT_LPWSTR;
    values[0].pwszVal = text;
    values[1].vt = VT_BLOB;
    values[1].blob = {3, bytes};
    values[2].vt = VT_BLOB;
    values[2].blob = {0, bytes};  // empty: owns nothing
    values[3].vt = VT_UI4;
    values[3].ulVal = 48000;
    for (const auto& v : values) {
        PROPVARIANT copy;
        PropVariantInit(&copy);
        ASSERT_EQ(PropVariantCopy(&copy, &v), S_OK);
        EXPECT_EQ(copy.vt, v.vt);
        if (v.vt == VT_LPWSTR) {
            // A different pointer with equal contents shows a deep copy; sizeof text takes in the
            // terminator.
            EXPECT_NE(copy.pwszVal, v.pwszVal);
            EXPECT_EQ(std::memcmp(copy.pwszVal, text, sizeof text), 0);
        } else if (v.vt == VT_BLOB) {
            EXPECT_EQ(copy.blob.cbSize, v.blob.cbSize);
            // Holds for the empty blob too: the copy must not keep the source's pointer, or
            // clearing it would try to free stack memory.
            EXPECT_NE(copy.blob.pBlobData, bytes);
            if (v.blob.cbSize)
                EXPECT_EQ(std::memcmp(copy.blob.pBlobData, bytes, 3), 0);
        } else {
            EXPECT_EQ(copy.ulVal, 48000u);
        }
        EXPECT_EQ(PropVariantClear(&copy), S_OK);  // frees the copy's own memory (the sanitizers watch)
        EXPECT_EQ(copy.vt, VT_EMPTY);
    }
    PROPVARIANT odd;
    PropVariantInit(&odd);
    odd.vt = 0x4000;  // a by-reference type, not served
    // An unsupported type is reported as an error rather than silently reset.
    EXPECT_EQ(PropVariantClear(&odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(PropVariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
