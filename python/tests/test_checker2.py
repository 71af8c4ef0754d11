"""Pkcs10Checker2 through the Python layer: the algorithm policy on the
requests and certificates of tests/data/checker-modern, and LastRefusal."""

from __future__ import annotations

import datetime

import pytest

import velmora
from velmora import AlgorithmPolicy, CheckResult
from conftest import ROOT, fixture_text

FULL = dict(common_name="Ann Example", org_unit="Unit", organization="Org", locality="Town",
            email="ann@example.org", country="SI", user_id="42", legal_subject_id="1234",
            personal_id="99", transaction_limit="1000")
MODERN_DATA = ROOT / "tests" / "data" / "checker-modern"


def modern_text(name: str) -> str:
    return (MODERN_DATA / name).read_text()


CLASSIC, MODERN, STRICT = AlgorithmPolicy.CLASSIC, AlgorithmPolicy.MODERN, AlgorithmPolicy.STRICT
OK, BAD = CheckResult.OK, CheckResult.BAD_SIGNATURE


@pytest.mark.parametrize("name, results, classic_refusal", [
    ("rsa2048-sha256.pem", (BAD, OK, OK),
     "signature algorithm sha256WithRSAEncryption is not accepted (accepted: md2, md4, md5, sha1 "
     "with RSA)"),
    ("rsa4096-sha512.pem", (BAD, OK, OK), "RSA key of 4096 bits; at most 2048 are accepted"),
    ("rsa2048-pss.pem", (BAD, OK, OK), "signature algorithm RSASSA-PSS is not accepted"),
    ("ec-p384-sha384.pem", (BAD, OK, OK), "EC keys are not accepted"),
    ("pss-key-other-hash.pem", (BAD, BAD, BAD), "signature algorithm RSASSA-PSS is not accepted"),
])
def test_each_policy_on_the_modern_requests(name, results, classic_refusal):
    request = modern_text(name)
    checker = velmora.Pkcs10Checker2()
    for policy, expected in zip((CLASSIC, MODERN, STRICT), results):
        checker.algorithm_policy = policy
        assert checker.check_enroll(request, **FULL) == expected, policy
        assert (checker.last_refusal == "") == (expected == OK), policy
    checker.algorithm_policy = CLASSIC
    checker.check_enroll(request, **FULL)
    assert classic_refusal in checker.last_refusal


def test_strict_refuses_sha1_and_a_passing_check_clears_the_refusal():
    checker = velmora.Pkcs10Checker2(STRICT)
    assert checker.check_enroll(fixture_text("full-sha1-1024.pem"), **FULL) == BAD
    assert checker.last_refusal.startswith(
        "signature algorithm sha1WithRSAEncryption is not accepted by the strict policy")
    assert checker.check_enroll(modern_text("ec-p256-sha256.pem"), **FULL) == OK
    assert checker.last_refusal == ""
    # A mismatch names the value, as the command does.
    assert checker.check_enroll(modern_text("ec-p256-sha256.pem"),
                                **{**FULL, "locality": "Village"}) == CheckResult.INVALID_L
    assert checker.last_refusal == 'locality differs: expected "Village", found "Town"'


def test_the_policy_property():
    checker = velmora.Pkcs10Checker2()
    assert checker.algorithm_policy is MODERN  # the class's default
    checker.algorithm_policy = 2
    assert checker.algorithm_policy is STRICT
    with pytest.raises(velmora.VelmoraError) as failure:
        checker.algorithm_policy = 3
    assert failure.value.hresult == 0x80070057
    assert checker.algorithm_policy is STRICT  # unchanged
    with pytest.raises(TypeError):
        checker.algorithm_policy = "modern"  # type: ignore[assignment]
    # The classic class is still the classic one.
    assert velmora.Pkcs10Checker().check_enroll(modern_text("rsa2048-sha256.pem"), **FULL) == BAD


def test_renewal_by_a_modern_ca():
    request, old = modern_text("rsa2048-sha256.pem"), modern_text("holder-p384-ca.b64")
    checker = velmora.Pkcs10Checker2()
    checker.add_ca_cert(modern_text("p384-ca.b64"))
    result, expiry = checker.check_renew(request, old)
    assert result == OK and isinstance(expiry, datetime.datetime)
    # A CA key the policy cannot use is refused, with the reason.
    with pytest.raises(velmora.VelmoraError) as failure:
        checker.add_ca_cert(modern_text("p521-ca.b64"))
    assert failure.value.hresult == 0x80070057
    assert "EC key on curve secp521r1 is not accepted" in checker.last_refusal
    # Under classic the P-384 CA verifies nothing.
    classic = velmora.Pkcs10Checker2(CLASSIC)
    classic.add_ca_cert(modern_text("p384-ca.b64"))
    assert classic.check_renew(request, old, verify_signature=False) == (
        CheckResult.INVALID_CERT, None)
    assert "ecdsa-with-SHA384 is not accepted" in classic.last_refusal
