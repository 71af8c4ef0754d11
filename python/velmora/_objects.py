"""Pkcs10Checker, Pkcs10Checker2, PukAdmin and PukAdminHelper over their vtables."""

from __future__ import annotations

import ctypes
import datetime
import enum
import threading
from typing import Any, Callable, Dict, List, NamedTuple, Optional

from . import _native as N
from ._errors import VelmoraError, WrongThreadError, plain_description


class CheckResult(enum.IntEnum):
    """The outcome of a request check (EPkcs10CheckResult)."""

    OK = 0
    INVALID_B64 = 1
    INVALID_BER = 2
    NOT_PKCS10 = 3
    BAD_SIGNATURE = 4
    INVALID_SUBJECT = 5
    INVALID_CN = 6
    INVALID_O = 7
    INVALID_OU = 8
    INVALID_L = 9
    INVALID_E = 10
    INVALID_C = 11
    INVALID_USER_ID = 12
    INVALID_LEGAL_SUBJECT_ID = 13
    INVALID_PERSONAL_ID = 14
    INVALID_TRANSACTION_LIMIT = 15
    INVALID_PUBLIC_KEY = 16
    INVALID_CERT = 17

    @property
    def meaning(self) -> str:
        return _MEANINGS[self.value]


_MEANINGS = (
    "the request passed every check",
    "the text is not valid Base64",
    "the decoded bytes are not valid BER",
    "not a PKCS#10 certification request",
    "the self-signature does not verify",
    "subject or custom attributes missing or malformed",
    "common name differs",
    "organisation differs",
    "organisational unit differs",
    "locality differs",
    "e-mail address differs",
    "country differs",
    "user identifier differs",
    "legal-subject identifier differs",
    "personal identifier differs",
    "transaction limit differs",
    "a renewal's key differs from the renewed certificate's",
    "the renewed certificate is unreadable, unsigned or incomplete",
)


_RESULTS = tuple(CheckResult)


class AlgorithmPolicy(enum.IntEnum):
    """The signatures and keys Pkcs10Checker2 accepts."""

    CLASSIC = 0  # md2, md4, md5, sha1 with RSA keys of at most 2048 bits (as Pkcs10Checker)
    MODERN = 1  # classic, SHA-2 with RSA, RSASSA-PSS, RSA up to 8192 bits, ECDSA P-256/P-384
    STRICT = 2  # modern without md2, md4, md5 and sha1


def _result(code: int) -> CheckResult:
    # A tuple lookup costs less than the enum's own constructor, which still
    # judges a code outside the table (ValueError).
    return _RESULTS[code] if 0 <= code < len(_RESULTS) else CheckResult(code)


_ENROLL_NAMES = ("pkcs10", "user_id", "common_name", "organization", "org_unit", "locality", "email",
                 "country", "legal_subject_id", "personal_id", "transaction_limit")


class RenewResult(NamedTuple):
    """What CheckRenew gives: the result, and the renewed certificate's expiry
    (local wall-clock time, a naive datetime) when the result is OK."""

    result: CheckResult
    expiry: Optional[datetime.datetime]


_DATE_ZERO = datetime.datetime(1899, 12, 30)


def date_to_datetime(value: float) -> datetime.datetime:
    """An automation DATE (days since 1899-12-30; before it, the fraction still
    counts forward from midnight) as a naive datetime, to the second."""
    days = int(value)
    fraction = abs(value - days)
    seconds = round(fraction * 86400)
    return _DATE_ZERO + datetime.timedelta(days=days, seconds=seconds)


def _text(name: str, value: Any) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be str, not {type(value).__name__}")
    if "\0" in value:
        # The library reads each argument up to its first NUL: refuse rather
        # than check or store a shortened value.
        raise ValueError(f"{name} contains a NUL character")
    return value


class _Object:
    """One object of the library, bound to the thread that created it."""

    _clsid: N.GUID
    _iid: N.GUID
    _layout: Dict[str, Any]
    _records = True  # the class sets an error record with every failure

    def __init__(self) -> None:
        self._pointer: Optional[int] = None
        lib = N.library()
        self._lib = lib
        self._thread = threading.get_ident()
        factory = ctypes.c_void_p()
        hr = lib.DllGetClassObject(ctypes.byref(self._clsid), ctypes.byref(N.IID_IClassFactory),
                                   ctypes.byref(factory))
        if hr < 0:
            raise VelmoraError(hr, f"no class factory for {type(self).__name__}")
        try:
            created = ctypes.c_void_p()
            create = lib.bind(factory.value, N.ICLASSFACTORY)["CreateInstance"]
            hr = create(factory.value, None, ctypes.byref(self._iid), ctypes.byref(created))
        finally:
            lib.release(factory.value)
        if hr < 0 or not created.value:
            raise VelmoraError(hr, plain_description(hr))
        self._pointer = created.value
        self._m: Dict[str, Callable[..., int]] = lib.bind(created.value, self._layout)

    # --- life ---------------------------------------------------------------

    def close(self) -> None:
        """Releases the object now (PukAdmin: closes an open card session)."""
        if self._pointer is not None:
            self._check_thread()
            pointer, self._pointer = self._pointer, None
            self._lib.release(pointer)

    def __enter__(self) -> "_Object":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        # The last reference is gone, so no call can run on the object: its
        # release is safe from whichever thread the collector runs on.
        pointer = getattr(self, "_pointer", None)
        if pointer is not None:
            self._pointer = None
            try:
                self._lib.release(pointer)
            except Exception:  # interpreter shutdown
                pass

    # --- calls --------------------------------------------------------------

    def _check_thread(self) -> None:
        if threading.get_ident() != self._thread:
            raise WrongThreadError(
                f"this {type(self).__name__} was created on thread {self._thread} and cannot be used "
                f"on thread {threading.get_ident()}: create one object per thread")

    def _method(self, name: str) -> Callable[..., int]:
        if self._pointer is None:
            raise ValueError(f"{type(self).__name__} object is closed")
        self._check_thread()
        if self._records:
            self._lib.SetErrorInfo(0, None)  # a record read after a failure is the call's own
        return self._m[name]

    def _fail(self, hr: int) -> VelmoraError:
        if not self._records:
            return VelmoraError(hr, plain_description(hr))
        lib = self._lib
        record = ctypes.c_void_p()
        if lib.GetErrorInfo(0, ctypes.byref(record)) != 0 or not record.value:
            return VelmoraError(hr, plain_description(hr))
        try:
            info = lib.bind(record.value, N.IERRORINFO)
            text = N.BSTR()
            info["GetDescription"](record.value, ctypes.byref(text))
            description = lib.take_string(text.value)
            text = N.BSTR()
            info["GetSource"](record.value, ctypes.byref(text))
            source = lib.take_string(text.value) if text.value else None
            guid = N.GUID()
            info["GetGUID"](record.value, ctypes.byref(guid))
        finally:
            lib.release(record.value)
        return VelmoraError(hr, description or plain_description(hr), source, str(guid))

    def _call(self, name: str, *args: Any) -> None:
        method = self._method(name)
        hr = method(self._pointer, *args)
        if hr < 0:
            raise self._fail(hr)

    def _call_string(self, name: str, strings: List[Optional[int]], *args: Any) -> Optional[str]:
        """Calls a method whose last argument is an [out] BSTR; frees the [in]
        strings whatever happens. None when the method gave a null string."""
        lib = self._lib
        out = N.BSTR()
        try:
            method = self._method(name)
            hr = method(self._pointer, *args, ctypes.byref(out))
        finally:
            lib.free_strings(strings)
        if hr < 0:
            raise self._fail(hr)
        return lib.take_string(out.value) if out.value else None

    def _get_bool(self, name: str) -> bool:
        value = N.VARIANT_BOOL(0)
        self._call(name, ctypes.byref(value))
        return value.value != N.VARIANT_FALSE


class Pkcs10Checker(_Object):
    """Checks PKCS#10 requests (Velmora.Pkcs10Checker).

    Requests are Base64 text, optionally inside the "NEW CERTIFICATE REQUEST"
    armour lines; certificates are bare Base64. The outcome of a check is a
    CheckResult; VelmoraError only means the call itself failed.
    """

    _clsid = N.CLSID_Pkcs10Checker
    _iid = N.IID_IPkcs10Checker
    _layout = N.IPKCS10CHECKER
    _records = False

    def check_enroll(self, pkcs10: str, *, user_id: str = "", common_name: str = "",
                     organization: str = "", org_unit: str = "", locality: str = "", email: str = "",
                     country: str = "", legal_subject_id: str = "", personal_id: str = "",
                     transaction_limit: str = "", verify_signature: bool = True) -> CheckResult:
        """Checks a request for enrolment against the ten expected values (a
        value not given is expected to be absent)."""
        values = (pkcs10, user_id, common_name, organization, org_unit, locality, email, country,
                  legal_subject_id, personal_id, transaction_limit)
        lib = self._lib
        new_string = lib.new_string
        strings: List[Optional[int]] = []
        code = ctypes.c_int32(0)
        try:
            for name, value in zip(_ENROLL_NAMES, values):
                strings.append(new_string(_text(name, value)))
            method = self._method("CheckEnroll")
            hr = method(self._pointer, *strings,
                        N.VARIANT_TRUE if verify_signature else N.VARIANT_FALSE, ctypes.byref(code))
        finally:
            lib.free_strings(strings)
        if hr < 0:
            raise self._fail(hr)
        return _result(code.value)

    def check_renew(self, pkcs10: str, old_cert: str, *, verify_signature: bool = True) -> RenewResult:
        """Checks a renewal: the old certificate must be signed by a CA added
        with add_ca_cert on this object, and the request must repeat its ten
        values and its key."""
        lib = self._lib
        strings: List[Optional[int]] = []
        code = ctypes.c_int32(0)
        expiry = N.DATE(0.0)
        try:
            strings.append(lib.new_string(_text("pkcs10", pkcs10)))
            strings.append(lib.new_string(_text("old_cert", old_cert)))
            method = self._method("CheckRenew")
            hr = method(self._pointer, strings[0], strings[1], ctypes.byref(expiry),
                        N.VARIANT_TRUE if verify_signature else N.VARIANT_FALSE, ctypes.byref(code))
        finally:
            lib.free_strings(strings)
        if hr < 0:
            raise self._fail(hr)
        result = _result(code.value)
        return RenewResult(result, date_to_datetime(expiry.value) if result == CheckResult.OK else None)

    def extract_common_name(self, pkcs10: str) -> str:
        """The request's common name; VelmoraError (E_FAIL) for a request that
        fails decoding or the subject rules."""
        text = self._lib.new_string(_text("pkcs10", pkcs10))
        return self._call_string("ExtractCommonName", [text], text) or ""

    def add_ca_cert(self, ca_cert: str) -> None:
        """Registers a CA certificate (bare Base64) for check_renew on this
        object; VelmoraError (E_INVALIDARG) for one that cannot be read."""
        text = self._lib.new_string(_text("ca_cert", ca_cert))
        try:
            self._call("AddCaCert", text)
        finally:
            self._lib.free_strings([text])


class Pkcs10Checker2(Pkcs10Checker):
    """The checks of Pkcs10Checker under a choice of algorithm policy
    (Velmora.Pkcs10Checker2), and why the last check was refused.

    The policy is MODERN unless given here or set through algorithm_policy.
    Renewals verify the old certificate, and add_ca_cert accepts CA keys, as
    the policy allows.
    """

    _clsid = N.CLSID_Pkcs10Checker2
    _iid = N.IID_IPkcs10Checker2
    _layout = N.IPKCS10CHECKER2

    def __init__(self, algorithm_policy: Optional[int] = None) -> None:
        super().__init__()
        if algorithm_policy is not None:
            self._put_policy(algorithm_policy)

    @property
    def algorithm_policy(self) -> AlgorithmPolicy:
        value = N.LONG(0)
        self._call("get_AlgorithmPolicy", ctypes.byref(value))
        return AlgorithmPolicy(value.value)

    @algorithm_policy.setter
    def algorithm_policy(self, policy: int) -> None:
        """VelmoraError (E_INVALIDARG) for a value that is no policy; the
        policy stays as it was."""
        self._put_policy(policy)

    def _put_policy(self, policy: int) -> None:
        if isinstance(policy, bool) or not isinstance(policy, int):
            raise TypeError(f"algorithm_policy must be an AlgorithmPolicy or int, not "
                            f"{type(policy).__name__}")
        if not -2**31 <= policy < 2**31:
            raise OverflowError("algorithm_policy must fit in 32 bits")
        self._call("put_AlgorithmPolicy", int(policy))

    @property
    def last_refusal(self) -> str:
        """Why the last check did not return CheckResult.OK (or the last
        add_ca_cert or extract_common_name failed), in the words the velmora
        command prints; empty after a call that passed."""
        out = N.BSTR()
        self._call("get_LastRefusal", ctypes.byref(out))
        return self._lib.take_string(out.value) if out.value else ""


class PukAdminHelper(_Object):
    """The issuing side's PUK operations (Velmora.PukAdminHelper)."""

    _clsid = N.CLSID_PukAdminHelper
    _iid = N.IID_IPukAdminHelper
    _layout = N.IPUKADMINHELPER

    def compute(self, serial: str, dp: str, jn: str) -> str:
        """The card's autogenerated PUK (Base64 of its 8 bytes) from its serial
        number, card signature DP and card key JN (both Base64)."""
        lib = self._lib
        strings: List[Optional[int]] = []
        try:
            for name, value in (("serial", serial), ("dp", dp), ("jn", jn)):
                strings.append(lib.new_string(_text(name, value)))
        except BaseException:
            lib.free_strings(strings)
            raise
        return self._call_string("Compute", strings, *strings) or ""

    def generate(self, size: int) -> str:
        """A random numeric PUK of size digits."""
        if isinstance(size, bool) or not isinstance(size, int):
            raise TypeError(f"size must be int, not {type(size).__name__}")
        if not -(2**31) <= size < 2**31:
            raise OverflowError("size does not fit a 32-bit LONG")
        return self._call_string("Generate", [], size) or ""

    def encode(self, new_puk: str, cert: str) -> str:
        """new_puk encrypted for the holder of cert (bare Base64) with
        RSA-OAEP, as Base64."""
        lib = self._lib
        strings: List[Optional[int]] = []
        try:
            strings.append(lib.new_secret(_text("new_puk", new_puk)))
            strings.append(lib.new_string(_text("cert", cert)))
        except BaseException:
            lib.free_strings(strings)
            raise
        return self._call_string("Encode", strings, *strings) or ""


class PukAdmin(_Object):
    """A holder's smart card through a PKCS#11 module (Velmora.PukAdmin).

    Set default_crypto_library to the module's file name, then open_session()
    on the single inserted card.
    """

    _clsid = N.CLSID_PukAdmin
    _iid = N.IID_IPukAdmin
    _layout = N.IPUKADMIN

    @property
    def default_crypto_library(self) -> str:
        """The PKCS#11 module's file name; setting it loads the module."""
        return self._call_string("get_DefaultCryptoLibrary", []) or ""

    @default_crypto_library.setter
    def default_crypto_library(self, path: str) -> None:
        text = self._lib.new_string(_text("path", path))
        try:
            self._call("put_DefaultCryptoLibrary", text)
        finally:
            self._lib.free_strings([text])

    def open_session(self) -> None:
        """Finds the single card, verifies it and derives its PUK."""
        self._call("OpenSession")

    def close_session(self) -> None:
        self._call("CloseSession")

    @property
    def session_open(self) -> bool:
        return self._get_bool("get_SessionOpen")

    @property
    def puk_repaired(self) -> bool:
        """True once the card's PUK is no longer the autogenerated one."""
        return self._get_bool("get_PukRepaired")

    @property
    def serial(self) -> str:
        return self._call_string("get_Serial", []) or ""

    @property
    def base64_cert(self) -> Optional[str]:
        """The holder's certificate on the card (Base64), or None."""
        return self._call_string("get_base64Cert", [])

    def _secret_call(self, name: str, *values: "tuple[str, Any, bool]") -> None:
        lib = self._lib
        strings: List[Optional[int]] = []
        try:
            for label, value, secret in values:
                text = _text(label, value)
                strings.append(lib.new_secret(text) if secret else lib.new_string(text))
            self._call(name, *strings)
        finally:
            lib.free_strings(strings)  # SysFreeString wipes each string

    def switch_puk(self, new_puk: str) -> None:
        """Replaces the autogenerated PUK by new_puk."""
        self._secret_call("SwitchPuk", ("new_puk", new_puk, True))

    def change_puk(self, old_puk: str, new_puk: str) -> None:
        """Changes a PUK the holder chose earlier."""
        self._secret_call("ChangePuk", ("old_puk", old_puk, True), ("new_puk", new_puk, True))

    def unblock_card(self, puk: str, new_username: str, new_password: str, new_pin: str) -> None:
        """Logs in with the PUK, sets a new PIN and rewrites the PIN record."""
        self._secret_call("UnblockCard", ("puk", puk, True), ("new_username", new_username, False),
                          ("new_password", new_password, True), ("new_pin", new_pin, True))
