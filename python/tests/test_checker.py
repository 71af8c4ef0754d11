"""Pkcs10Checker through the Python layer, on the repository's request fixtures."""

from __future__ import annotations

import datetime

import pytest

import velmora
from velmora import CheckResult
from conftest import fixture_text

FULL = dict(common_name="Ann Example", org_unit="Unit", organization="Org", locality="Town",
            email="ann@example.org", country="SI", user_id="42", legal_subject_id="1234",
            personal_id="99", transaction_limit="1000")


@pytest.fixture
def checker() -> velmora.Pkcs10Checker:
    return velmora.Pkcs10Checker()


@pytest.mark.parametrize("changed, expected", [
    ({}, CheckResult.OK),
    ({"organization": "Other Org"}, CheckResult.INVALID_O),
    ({"user_id": "43"}, CheckResult.INVALID_USER_ID),
    ({"transaction_limit": ""}, CheckResult.INVALID_TRANSACTION_LIMIT),
])
def test_check_enroll_compares_each_keyword_with_its_own_value(checker, changed, expected):
    # Every keyword reaches its own parameter slot: a value passed in the
    # wrong position would make the full request fail on another code.
    assert checker.check_enroll(fixture_text("full-sha1-1024.pem"), **{**FULL, **changed}) == expected


def test_check_enroll_results_for_unusable_text_and_signature(checker):
    assert checker.check_enroll("not base64 at all!") == CheckResult.INVALID_B64
    bad_signature = fixture_text("full-sha256-1024.pem")  # signed with an algorithm it does not verify
    assert checker.check_enroll(bad_signature, **FULL) == CheckResult.BAD_SIGNATURE
    assert checker.check_enroll(bad_signature, verify_signature=False, **FULL) == CheckResult.OK
    assert CheckResult.INVALID_O.meaning == "organisation differs"


def test_check_renew_gives_the_expiry_in_local_time(checker):
    request, old = fixture_text("full-sha1-1024.pem"), fixture_text("holder.b64")
    assert checker.check_renew(request, old) == (CheckResult.INVALID_CERT, None)  # no CA yet
    checker.add_ca_cert(fixture_text("ca.b64"))
    result, expiry = checker.check_renew(request, old)
    # The certificate's notAfter is 2031-06-15 12:00:00 UTC.
    utc = datetime.datetime(2031, 6, 15, 12, 0, tzinfo=datetime.timezone.utc)
    assert result == CheckResult.OK
    assert expiry == utc.astimezone().replace(tzinfo=None)
    new_key = fixture_text("full-sha1-2048.pem")
    assert checker.check_renew(new_key, old) == (CheckResult.INVALID_PUBLIC_KEY, None)


def test_extract_common_name_returns_text_beyond_the_basic_plane(checker):
    assert checker.extract_common_name(fixture_text("utf8-subject.pem")) == "Ana \u017dagar \U0001F511"


def test_failures_without_a_record_raise_with_the_plain_meaning(checker):
    with pytest.raises(velmora.VelmoraError) as failure:
        checker.extract_common_name(fixture_text("no-cn.pem"))
    assert (failure.value.hresult, failure.value.description, failure.value.source) == (
        0x80004005, "Unspecified error", None)
    with pytest.raises(velmora.VelmoraError) as failure:
        checker.add_ca_cert(fixture_text("ca.pem"))  # PEM armour is refused
    assert failure.value.hresult == 0x80070057
