// Variants: see include/velmora/exports.h.
#include "velmora/exports.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

extern "C" {

// Sets only the type tag and reserved words; the value union is left as it is.
void VariantInit(VARIANT* value)
{
    if (value != nullptr) {
        value->vt = VT_EMPTY;
        value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    }
}

HRESULT VariantClear(VARIANT* value)
{
    if (value == nullptr)
        return E_INVALIDARG;
    const VARTYPE vt = value->vt;
    // The base type is checked against the supported list. A by-reference variant does not own
    // what it points to, so it passes the check but nothing is released.
    const VARTYPE base = vt & ~VT_BYREF;
    switch (base) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT: break;
    case VT_VARIANT:
        // Only by reference: a variant cannot hold a variant by value.
        if ((vt & VT_BYREF) == 0)
            return DISP_E_BADVARTYPE;
        break;
    default: return DISP_E_BADVARTYPE;
    }
    // A reference to an empty or null value is not a valid type.
    if ((vt & VT_BYREF) != 0 && (base == VT_EMPTY || base == VT_NULL))
        return DISP_E_BADVARTYPE;
    // Compares the whole vt, so only by-value strings and interface pointers are freed; numeric
    // types own nothing.
    if (vt == VT_BSTR) {
        SysFreeString(value->bstrVal);
    } else if (vt == VT_UNKNOWN) {
        if (value->punkVal != nullptr)
            value->punkVal->Release();
    } else if (vt == VT_DISPATCH) {
        if (value->pdispVal != nullptr)
            value->pdispVal->Release();
    }
    // Only the tag is reset; the union keeps its stale bits.
    value->vt = VT_EMPTY;
    return S_OK;
}

} // extern "C"

} // namespace Kestrav::Platform::Security::Crypto::Velmora
