// PROPVARIANT, the tagged value of a property store, with its
// initialisation and clearing.
#pragma once

#include "wtypes.h"

typedef struct tagPROPVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        CHAR cVal;
        UCHAR bVal;
        SHORT iVal;
        USHORT uiVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        LONGLONG hVal;
        ULONGLONG uhVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        FILETIME filetime;
        CLSID* puuid;
        BLOB blob;
        LPSTR pszVal;
        LPWSTR pwszVal;
    };
} PROPVARIANT, *LPPROPVARIANT;
typedef const PROPVARIANT& REFPROPVARIANT;
static_assert(sizeof(PROPVARIANT) == 24, "64-bit PROPVARIANT layout");

// Sets vt to VT_EMPTY (and the value to zeros).
void PropVariantInit(PROPVARIANT* pvar);
// Frees what the value owns (strings and blobs with CoTaskMemFree, CLSIDs)
// and leaves it VT_EMPTY. E_INVALIDARG for a null pointer; a type it does
// not know is DISP_E_BADVARTYPE and stays untouched.
HRESULT PropVariantClear(PROPVARIANT* pvar);
// A deep copy (strings and blobs newly allocated with CoTaskMemAlloc).
HRESULT PropVariantCopy(PROPVARIANT* pvarDest, const PROPVARIANT* pvarSrc);
