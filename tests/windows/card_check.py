#!/usr/bin/env python3
"""Checks a card on the Linux side after the Windows build has changed it.

    card_check.py MODULE [--so PUK] [--not-so PUK] [--user PIN] [--not-user PIN]
                  [--pin-record USER PASSWORD PIN PERSONALISED] [--marker]
                  [--set-user OLD NEW]

MODULE is a Linux PKCS#11 module (SoftHSM2) whose only token holds the card,
in the token folder that the Windows SoftHSM2 wrote. Each option is one
check: the security officer logs in with PUK (--so) or is refused
(--not-so), the user logs in with PIN (--user) or is refused (--not-user),
the PIN record "jh" holds what the holder's values give (PERSONALISED is 1
or 0), the PUK switch marker "ap" is there with a time stamp; --set-user changes
the user PIN (to prepare a card: it checks that the change worked). The
checks run in the order given. Prints one
line per failed check, then "N passed, M failed"; exits with the number of
failures.

Calls the module directly through ctypes with the Unix layout (natural
alignment, CK_ULONG as unsigned long), so nothing of the project's own code
takes part in the check.
"""
import ctypes
import hashlib
import re
import sys

CKR_OK = 0
CKR_PIN_INCORRECT = 0xA0
CKF_SERIAL_SESSION, CKF_RW_SESSION, CKF_TOKEN_INITIALIZED = 4, 2, 0x400
CKU_SO, CKU_USER = 0, 1
CKO_DATA = 0
CKA_CLASS, CKA_LABEL, CKA_APPLICATION, CKA_VALUE = 0x0, 0x3, 0x10, 0x11

ULONG = ctypes.c_ulong


class Attribute(ctypes.Structure):
    _fields_ = [("type", ULONG), ("pValue", ctypes.c_void_p), ("ulValueLen", ULONG)]


class Card:
    def __init__(self, module):
        self.lib = ctypes.CDLL(module)
        rv = self.lib.C_Initialize(None)
        if rv != CKR_OK:
            raise RuntimeError("C_Initialize: 0x%x" % rv)
        slots = (ULONG * 16)()
        count = ULONG(16)
        rv = self.lib.C_GetSlotList(ctypes.c_ubyte(1), slots, ctypes.byref(count))
        if rv != CKR_OK:
            raise RuntimeError("C_GetSlotList: 0x%x" % rv)
        # SoftHSM2 also shows a free slot with an uninitialised token.
        initialised = []
        for slot in slots[:count.value]:
            info = ctypes.create_string_buffer(512)  # CK_TOKEN_INFO, flags at 96
            if self.lib.C_GetTokenInfo(ULONG(slot), info) == CKR_OK and \
                    ULONG.from_buffer(info, 96).value & CKF_TOKEN_INITIALIZED:
                initialised.append(slot)
        if len(initialised) != 1:
            raise RuntimeError("%d initialised tokens, expected one" % len(initialised))
        self.slot = initialised[0]

    def _session(self):
        session = ULONG(0)
        rv = self.lib.C_OpenSession(ULONG(self.slot), ULONG(CKF_SERIAL_SESSION | CKF_RW_SESSION),
                                    None, None, ctypes.byref(session))
        if rv != CKR_OK:
            raise RuntimeError("C_OpenSession: 0x%x" % rv)
        return session

    def login(self, user, pin):
        """The module's answer to a login of user with pin."""
        session = self._session()
        data = pin.encode("latin-1")
        rv = self.lib.C_Login(session, ULONG(user), ctypes.c_char_p(data), ULONG(len(data)))
        if rv == CKR_OK:
            self.lib.C_Logout(session)
        self.lib.C_CloseSession(session)
        return rv

    def set_user_pin(self, old, new):
        """The module's answer to the user changing the PIN from old to new."""
        session = self._session()
        rv = self.lib.C_Login(session, ULONG(CKU_USER), old.encode(), ULONG(len(old)))
        if rv == CKR_OK:
            rv = self.lib.C_SetPIN(session, old.encode(), ULONG(len(old)), new.encode(),
                                   ULONG(len(new)))
            self.lib.C_Logout(session)
        self.lib.C_CloseSession(session)
        return rv

    def data_object(self, label):
        """The value of the data object of application "RAZ" with label, or None."""
        session = self._session()
        try:
            klass = ULONG(CKO_DATA)
            app = ctypes.create_string_buffer(b"RAZ", 3)
            name = ctypes.create_string_buffer(label.encode(), len(label))
            template = (Attribute * 3)(
                Attribute(CKA_CLASS, ctypes.cast(ctypes.byref(klass), ctypes.c_void_p),
                          ctypes.sizeof(klass)),
                Attribute(CKA_APPLICATION, ctypes.cast(app, ctypes.c_void_p), 3),
                Attribute(CKA_LABEL, ctypes.cast(name, ctypes.c_void_p), len(label)))
            handle, found = ULONG(0), ULONG(0)
            if self.lib.C_FindObjectsInit(session, template, ULONG(3)) != CKR_OK:
                raise RuntimeError("C_FindObjectsInit failed")
            rv = self.lib.C_FindObjects(session, ctypes.byref(handle), ULONG(1), ctypes.byref(found))
            self.lib.C_FindObjectsFinal(session)
            if rv != CKR_OK or found.value != 1:
                return None
            value = Attribute(CKA_VALUE, None, 0)
            if self.lib.C_GetAttributeValue(session, handle, ctypes.byref(value), ULONG(1)) != CKR_OK:
                raise RuntimeError("C_GetAttributeValue (length) failed")
            buffer = ctypes.create_string_buffer(value.ulValueLen)
            value.pValue = ctypes.cast(buffer, ctypes.c_void_p)
            if self.lib.C_GetAttributeValue(session, handle, ctypes.byref(value), ULONG(1)) != CKR_OK:
                raise RuntimeError("C_GetAttributeValue failed")
            return buffer.raw[:value.ulValueLen]
        finally:
            self.lib.C_CloseSession(session)


def pin_record(signature, user, password, pin, personalised):
    """The 9-byte PIN record that the holder's values give."""
    folded = bytes(b - 32 if 0x61 <= b <= 0x7A else b for b in user.encode("latin-1"))
    mask = hashlib.md5(folded + b"\x01" + password.encode("latin-1")).digest()
    padded = pin.encode("latin-1").ljust(8, b"\0")
    record = bytes(padded[i] ^ signature[i] ^ mask[i] for i in range(8))
    return record + bytes([len(pin) | (0x80 if personalised else 0)])


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    card = Card(argv[1])
    passed = failed = 0

    def check(name, ok):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAIL: " + name)

    args = argv[2:]
    while args:
        option = args.pop(0)
        if option in ("--so", "--not-so", "--user", "--not-user"):
            pin = args.pop(0)
            user = CKU_SO if option.endswith("so") else CKU_USER
            rv = card.login(user, pin)
            want = CKR_PIN_INCORRECT if option.startswith("--not") else CKR_OK
            check("%s %s: the module answered 0x%x" % (option, pin, rv), rv == want)
        elif option == "--set-user":
            old, new = args[:2]
            del args[:2]
            rv = card.set_user_pin(old, new)
            check("--set-user %s %s: the module answered 0x%x" % (old, new, rv), rv == CKR_OK)
        elif option == "--pin-record":
            user, password, pin, personalised = args[:4]
            del args[:4]
            signature = card.data_object("dp") or b""
            record = card.data_object("jh")
            want = pin_record(signature, user, password, pin, personalised == "1")
            check("PIN record %s, expected %s" % (record and record.hex(), want.hex()),
                  len(signature) >= 8 and record == want)
        elif option == "--marker":
            marker = card.data_object("ap")
            check("PUK switch marker %r" % marker, marker is not None and re.fullmatch(
                rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", marker) is not None)
        else:
            print("unknown option " + option, file=sys.stderr)
            return 2
    card.lib.C_Finalize(None)
    print("%d passed, %d failed" % (passed, failed))
    return min(failed, 125)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
