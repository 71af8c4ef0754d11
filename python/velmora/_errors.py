"""VelmoraError and the thread rule's error."""

from __future__ import annotations

from typing import Optional

S_OK = 0x00000000
E_POINTER = 0x80004003
E_FAIL = 0x80004005
E_OUTOFMEMORY = 0x8007000E
E_INVALIDARG = 0x80070057

# Descriptions of the results that come without an error record.
_PLAIN = {
    E_POINTER: "Invalid pointer",
    E_FAIL: "Unspecified error",
    E_OUTOFMEMORY: "Out of memory",
    E_INVALIDARG: "The parameter is incorrect",
}


class VelmoraError(Exception):
    """A failed call: the HRESULT (as an unsigned 32-bit number), and the
    description and source of the error record the call left on the thread.

    ``source`` is the ProgID of the failing class ("Velmora.PukAdmin.1"), or
    None when the classes are not registered or the failure came without a
    record (the description is then the result's usual meaning).
    """

    def __init__(self, hresult: int, description: str, source: Optional[str] = None,
                 interface: Optional[str] = None) -> None:
        self.hresult = hresult & 0xFFFFFFFF
        self.description = description
        self.source = source
        self.interface = interface
        super().__init__(self.hresult, description, source)

    def __str__(self) -> str:
        text = f"0x{self.hresult:08X}: {self.description}"
        if self.source:
            text += f" (source {self.source})"
        return text

    def __repr__(self) -> str:
        return f"VelmoraError(0x{self.hresult:08X}, {self.description!r}, {self.source!r})"


class WrongThreadError(RuntimeError):
    """An object was used from a thread other than the one that created it.

    The library's objects are apartment-threaded: each is called from one
    thread. Create one object per thread instead of sharing one.
    """


def plain_description(hresult: int) -> str:
    return _PLAIN.get(hresult & 0xFFFFFFFF, "Call failed")
