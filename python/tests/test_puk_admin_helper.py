"""PukAdminHelper through the Python layer; results checked with `cryptography`."""

from __future__ import annotations

import base64

import pytest
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

import velmora
from conftest import PUKHELPER_DATA


def bare_base64_certificate(name: str) -> str:
    pem = (PUKHELPER_DATA / name).read_text()
    return "".join(line for line in pem.splitlines() if not line.startswith("-----"))


@pytest.mark.parametrize("puk", ["12345678", "p\u00fck\u20ac-\U0001F511"])
def test_encode_encrypts_the_utf8_bytes_of_the_puk(puk):
    helper = velmora.PukAdminHelper()
    ciphertext = helper.encode(puk, bare_base64_certificate("holder-1024.pem"))
    key = serialization.load_pem_private_key((PUKHELPER_DATA / "holder-1024.key").read_bytes(), None)
    oaep = padding.OAEP(mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(), label=None)
    assert key.decrypt(base64.b64decode(ciphertext), oaep) == puk.encode()


def test_generate_gives_digits_of_the_size_asked():
    helper = velmora.PukAdminHelper()
    for size in (1, 8, 16):
        puk = helper.generate(size)
        assert len(puk) == size and puk.isdigit()
    with pytest.raises(OverflowError):
        helper.generate(2**31)


@pytest.mark.parametrize("dp, jn, description", [
    ("not*base64", "", "Invalid DP"),
    ("AAAA", "not*base64", "Invalid JN"),
])
def test_failures_carry_the_error_record(registered, dp, jn, description):
    with pytest.raises(velmora.VelmoraError) as failure:
        velmora.PukAdminHelper().compute("VLM0001", dp, jn)
    error = failure.value
    assert (error.hresult, error.description, error.source) == (
        0x80070057, description, "Velmora.PukAdminHelper.1")
    assert error.interface == "{28597DE9-9A79-4DC8-A476-771BA74EF4DD}"
    assert str(error) == f"0x80070057: {description} (source Velmora.PukAdminHelper.1)"
