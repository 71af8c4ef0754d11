"""Velmora for Python: the library's objects as typed classes.

    import velmora
    checker = velmora.Pkcs10Checker()
    result = checker.check_enroll(request_text, common_name="Ann Example", user_id="42")
    if result != velmora.CheckResult.OK:
        print(result.name, result.meaning)

    modern = velmora.Pkcs10Checker2(velmora.AlgorithmPolicy.STRICT)
    if modern.check_enroll(request_text, **values) != velmora.CheckResult.OK:
        print(modern.last_refusal)

The classes call libvelmora.so through its binary interface (vtables, BSTRs,
error records). The library is loaded on first use: the file named by
$VELMORA_LIBRARY, or else libvelmora.so.1 through the dynamic loader.

Rules the classes keep for you: every string the layer allocates is freed
(secrets, PUKs, PINs and passwords, are written straight into the library's
strings, which are wiped when freed); a failing call raises VelmoraError with
the HRESULT, description and source of the thread's error record; each
object is used only from the thread that created it (WrongThreadError
otherwise).
"""

from ._errors import VelmoraError, WrongThreadError
from ._objects import (AlgorithmPolicy, CheckResult, Pkcs10Checker, Pkcs10Checker2, PukAdmin,
                       PukAdminHelper, RenewResult)

__version__ = "1.1.0.3"

__all__ = [
    "AlgorithmPolicy",
    "CheckResult",
    "Pkcs10Checker",
    "Pkcs10Checker2",
    "PukAdmin",
    "PukAdminHelper",
    "RenewResult",
    "VelmoraError",
    "WrongThreadError",
    "library_path",
]


def library_path() -> str:
    """The file name the library was loaded from (loading it if needed)."""
    from ._native import library

    return library().path
