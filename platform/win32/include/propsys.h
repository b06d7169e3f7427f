// IPropertyStore: the properties of an object, read by key.
#pragma once

#include "propidl.h"
#include "unknwn.h"

DEFINE_GUID(IID_IPropertyStore, 0x886D8EEB, 0x8CF2, 0x4446, 0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99);

struct IPropertyStore : IUnknown {
    STDMETHOD(GetCount)(DWORD* cProps) PURE;
    STDMETHOD(GetAt)(DWORD iProp, PROPERTYKEY* pkey) PURE;
    // A key the store does not hold gives S_OK with VT_EMPTY.
    STDMETHOD(GetValue)(REFPROPERTYKEY key, PROPVARIANT* pv) PURE;
    STDMETHOD(SetValue)(REFPROPERTYKEY key, REFPROPVARIANT propvar) PURE;
    STDMETHOD(Commit)() PURE;
};
