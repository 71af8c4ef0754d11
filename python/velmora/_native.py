"""The binary interface of libvelmora.so, as ctypes sees it.

Everything here mirrors include/velmora/: the exported functions, the GUIDs,
and the vtable slot of each method (IUnknown 0-2, IDispatch 3-6, then the
interface's own methods in declaration order). Nothing in this module is
public; velmora/_objects.py builds the typed classes on it.
"""

from __future__ import annotations

import codecs
import ctypes
import os
import threading
import uuid
from typing import Any, Callable, Dict, Optional, Sequence, Tuple

HRESULT = ctypes.c_int32
BSTR = ctypes.c_void_p  # OLECHAR is char16_t: never ctypes.c_wchar (32 bits on Linux)
VARIANT_BOOL = ctypes.c_int16
DATE = ctypes.c_double
LONG = ctypes.c_int32
UINT = ctypes.c_uint

VARIANT_TRUE = -1
VARIANT_FALSE = 0

#: Environment variable naming the library file; without it the installed
#: SONAME is loaded through the dynamic loader's search path.
LIBRARY_ENV = "VELMORA_LIBRARY"
SONAME = "libvelmora.so.1"


class GUID(ctypes.Structure):
    _fields_ = [
        ("Data1", ctypes.c_uint32),
        ("Data2", ctypes.c_uint16),
        ("Data3", ctypes.c_uint16),
        ("Data4", ctypes.c_uint8 * 8),
    ]

    @classmethod
    def parse(cls, text: str) -> "GUID":
        value = uuid.UUID(text)
        d1, d2, d3 = value.fields[0], value.fields[1], value.fields[2]
        return cls(d1, d2, d3, (ctypes.c_uint8 * 8)(*value.bytes[8:]))

    def __str__(self) -> str:
        tail = bytes(self.Data4)
        return "{%08X-%04X-%04X-%s-%s}" % (
            self.Data1, self.Data2, self.Data3, tail[:2].hex().upper(), tail[2:].hex().upper())


IID_IClassFactory = GUID.parse("00000001-0000-0000-C000-000000000046")
CLSID_PukAdmin = GUID.parse("DEC79B06-843C-43A4-81E4-D66A9960539E")
CLSID_Pkcs10Checker = GUID.parse("921AD396-D654-485C-956F-AA82EB97E43B")
CLSID_PukAdminHelper = GUID.parse("01FBF169-2C12-4EF2-81C4-9697C24D91F9")
IID_IPukAdmin = GUID.parse("ACAEDE32-EF17-4B6B-B257-AFDA675EF100")
IID_IPkcs10Checker = GUID.parse("72B2FDA8-4620-49E6-A65E-28576B095C53")
IID_IPukAdminHelper = GUID.parse("28597DE9-9A79-4DC8-A476-771BA74EF4DD")
CLSID_Pkcs10Checker2 = GUID.parse("E4196139-043B-49F7-AB07-D023615C9BDB")
IID_IPkcs10Checker2 = GUID.parse("6C525B82-3669-4FDF-87FA-502B6C486777")

_P = ctypes.c_void_p
_PBSTR = ctypes.POINTER(BSTR)

# Interface layouts: method name -> (vtable slot, argument types after `this`).
# The return type of every method here is HRESULT, except AddRef/Release.
IUNKNOWN: Dict[str, Tuple[int, Sequence[Any]]] = {
    "QueryInterface": (0, (ctypes.POINTER(GUID), ctypes.POINTER(_P))),
}
ICLASSFACTORY = {
    "CreateInstance": (3, (_P, ctypes.POINTER(GUID), ctypes.POINTER(_P))),
}
IERRORINFO = {
    "GetGUID": (3, (ctypes.POINTER(GUID),)),
    "GetSource": (4, (_PBSTR,)),
    "GetDescription": (5, (_PBSTR,)),
}
IPUKADMIN = {
    "ChangePuk": (7, (BSTR, BSTR)),
    "CloseSession": (8, ()),
    "get_PukRepaired": (9, (ctypes.POINTER(VARIANT_BOOL),)),
    "get_SessionOpen": (10, (ctypes.POINTER(VARIANT_BOOL),)),
    "get_Serial": (11, (_PBSTR,)),
    "OpenSession": (12, ()),
    "SwitchPuk": (13, (BSTR,)),
    "UnblockCard": (14, (BSTR, BSTR, BSTR, BSTR)),
    "get_DefaultCryptoLibrary": (15, (_PBSTR,)),
    "put_DefaultCryptoLibrary": (16, (BSTR,)),
    "get_base64Cert": (17, (_PBSTR,)),
}
IPKCS10CHECKER = {
    "CheckEnroll": (7, (BSTR,) * 11 + (VARIANT_BOOL, ctypes.POINTER(ctypes.c_int32))),
    "CheckRenew": (8, (BSTR, BSTR, ctypes.POINTER(DATE), VARIANT_BOOL, ctypes.POINTER(ctypes.c_int32))),
    "ExtractCommonName": (9, (BSTR, _PBSTR)),
    "AddCaCert": (10, (BSTR,)),
}
# IPkcs10Checker2 derives from IPkcs10Checker: its methods follow on.
IPKCS10CHECKER2 = {
    **IPKCS10CHECKER,
    "get_AlgorithmPolicy": (11, (ctypes.POINTER(LONG),)),
    "put_AlgorithmPolicy": (12, (LONG,)),
    "get_LastRefusal": (13, (_PBSTR,)),
}
IPUKADMINHELPER = {
    "Compute": (7, (BSTR, BSTR, BSTR, _PBSTR)),
    "Generate": (8, (LONG, _PBSTR)),
    "Encode": (9, (BSTR, BSTR, _PBSTR)),
}

_ADDREF_RELEASE = ctypes.CFUNCTYPE(ctypes.c_uint32, _P)


class Library:
    """The loaded libvelmora.so and its exports."""

    def __init__(self, path: str) -> None:
        self.path = path
        lib = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
        self._lib = lib

        def export(name: str, restype: Any, *argtypes: Any) -> Callable[..., Any]:
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
            return function

        self.DllGetClassObject = export(
            "DllGetClassObject", HRESULT, ctypes.POINTER(GUID), ctypes.POINTER(GUID), ctypes.POINTER(_P))
        self.SysAllocStringLen = export("SysAllocStringLen", BSTR, ctypes.c_void_p, UINT)
        self.SysStringLen = export("SysStringLen", UINT, BSTR)
        self.SysFreeString = export("SysFreeString", None, BSTR)
        self.GetErrorInfo = export("GetErrorInfo", HRESULT, ctypes.c_uint32, ctypes.POINTER(_P))
        self.SetErrorInfo = export("SetErrorInfo", HRESULT, ctypes.c_uint32, _P)
        # One ctypes function object per (vtable address, slot), made once.
        self._methods: Dict[Tuple[int, int], Callable[..., int]] = {}

    # --- vtables ------------------------------------------------------------

    def bind(self, pointer: int, layout: Dict[str, Tuple[int, Sequence[Any]]]) -> Dict[str, Callable[..., int]]:
        """The methods of an interface pointer, each called with the pointer first."""
        vtable = ctypes.cast(pointer, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
        address = ctypes.addressof(vtable.contents)
        bound = {}
        for name, (slot, argtypes) in layout.items():
            key = (address, slot)
            method = self._methods.get(key)
            if method is None:
                prototype = ctypes.CFUNCTYPE(HRESULT, _P, *argtypes)
                method = prototype(vtable[slot])
                self._methods[key] = method
            bound[name] = method
        return bound

    @staticmethod
    def release(pointer: int) -> None:
        vtable = ctypes.cast(pointer, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
        _ADDREF_RELEASE(vtable[2])(pointer)

    # --- automation strings -------------------------------------------------

    def new_string(self, text: Optional[str]) -> Optional[int]:
        """A BSTR holding text; None (the null BSTR, read as empty) for ""."""
        if not text:
            return None
        units = text.encode("utf-16-le", "surrogatepass")
        value = self.SysAllocStringLen(units, len(units) // 2)
        if not value:
            raise MemoryError("SysAllocStringLen")
        return value

    def new_secret(self, text: Optional[str]) -> Optional[int]:
        """A BSTR holding a secret, written unit by unit into the library's
        allocation so that no contiguous copy of it is left in Python memory.
        SysFreeString wipes the BSTR when it is freed."""
        if not text:
            return None
        length = len(text) + sum(1 for ch in text if ord(ch) > 0xFFFF)
        value = self.SysAllocStringLen(None, length)
        if not value:
            raise MemoryError("SysAllocStringLen")
        units = (ctypes.c_uint16 * length).from_address(value)
        i = 0
        for ch in text:
            code = ord(ch)
            if code > 0xFFFF:
                code -= 0x10000
                units[i] = 0xD800 | (code >> 10)
                units[i + 1] = 0xDC00 | (code & 0x3FF)
                i += 2
            else:
                units[i] = code
                i += 1
        return value

    def take_string(self, value: Optional[int]) -> str:
        """The text of a BSTR the library allocated, which is then freed."""
        if not value:
            return ""
        try:
            length = self.SysStringLen(value)
            units = (ctypes.c_char * (2 * length)).from_address(value)
            # Decoded straight from the library's buffer: no intermediate bytes.
            return codecs.utf_16_le_decode(units, "surrogatepass", True)[0]
        finally:
            self.SysFreeString(value)

    def free_strings(self, values: Sequence[Optional[int]]) -> None:
        free = self.SysFreeString
        for value in values:
            if value:
                free(value)


_library: Optional[Library] = None
_library_lock = threading.Lock()


def library() -> Library:
    """The library, loaded on first use from $VELMORA_LIBRARY or the SONAME."""
    global _library
    if _library is not None:
        return _library
    with _library_lock:
        if _library is not None:
            return _library
        path = os.environ.get(LIBRARY_ENV) or SONAME
        try:
            _library = Library(path)
        except OSError as error:
            raise OSError(
                f"cannot load the Velmora library {path!r}: {error}. Install libvelmora1, or set "
                f"{LIBRARY_ENV} to the path of libvelmora.so.1 (a library in a non-system prefix "
                f"can also be found through LD_LIBRARY_PATH)") from error
    return _library
