"""What the layer itself promises: string lifetimes, threads, argument checks."""

from __future__ import annotations

import collections
import threading

import pytest

import velmora
import velmora._native as native
from velmora._objects import date_to_datetime
from conftest import fixture_text


@pytest.fixture
def strings(monkeypatch):
    """Counts, per address, the strings the layer allocates, the strings it is
    handed by the library (results, error records) and the strings it frees."""
    lib = native.library()
    allocated, taken, freed = collections.Counter(), collections.Counter(), collections.Counter()
    alloc, free, take = lib.SysAllocStringLen, lib.SysFreeString, lib.take_string

    def counting_alloc(text, length):
        value = alloc(text, length)
        allocated[value] += 1
        return value

    def counting_free(value):
        freed[value] += 1
        free(value)

    def counting_take(value):
        if value:
            taken[value] += 1
        return take(value)

    monkeypatch.setattr(lib, "SysAllocStringLen", counting_alloc)
    monkeypatch.setattr(lib, "SysFreeString", counting_free)
    monkeypatch.setattr(lib, "take_string", counting_take)
    return allocated, taken, freed


def in_thread(function):
    """What function raised or returned on a thread of its own."""
    outcome = []

    def run():
        try:
            outcome.append(function())
        except BaseException as error:  # noqa: BLE001 - handed to the test
            outcome.append(error)

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    return outcome[0]


def test_every_string_is_freed_exactly_once_on_every_path(strings):
    allocated, taken, freed = strings
    checker, helper = velmora.Pkcs10Checker(), velmora.PukAdminHelper()
    checker.check_enroll(fixture_text("full-sha1-1024.pem"), common_name="Ann", user_id="42")
    assert checker.extract_common_name(fixture_text("full-sha1-1024.pem")) == "Ann Example"
    with pytest.raises(TypeError):
        checker.check_enroll("AAAA", common_name="Ann", country=None)  # after three strings
    with pytest.raises(ValueError):
        helper.encode("1234", "AAAA\0")  # after the PUK's string
    with pytest.raises(velmora.VelmoraError):
        helper.compute("VLM0001", "not*base64", "AAAA")  # a failing call and its record
    assert len(helper.generate(8)) == 8
    assert isinstance(in_thread(lambda: helper.encode("1234", "AAAA")), velmora.WrongThreadError)
    helper.close()
    with pytest.raises(ValueError):
        helper.generate(8)
    assert sum(allocated.values()) >= 10 and sum(taken.values()) >= 3
    assert freed == allocated + taken


def test_objects_belong_to_their_thread_and_records_to_the_failing_thread():
    helper = velmora.PukAdminHelper()
    error = in_thread(lambda: helper.generate(8))
    assert isinstance(error, velmora.WrongThreadError)
    assert "create one object per thread" in str(error)

    def fail_on_own_object(dp):
        try:
            velmora.PukAdminHelper().compute("VLM0001", dp, "not*base64")
        except velmora.VelmoraError as failure:
            return failure.description

    # Two threads fail differently; each reads its own record.
    assert in_thread(lambda: fail_on_own_object("not*base64")) == "Invalid DP"
    assert in_thread(lambda: fail_on_own_object("AAAA")) == "Invalid JN"


@pytest.mark.parametrize("value, expected", [
    ("A\0B", ValueError),  # the library would read only "A"
    (b"AAAA", TypeError),
    (None, TypeError),
])
def test_arguments_the_library_would_misread_are_refused(value, expected):
    with pytest.raises(expected):
        velmora.Pkcs10Checker().check_enroll(value)


@pytest.mark.parametrize("date, expected", [
    (0.0, (1899, 12, 30, 0, 0, 0)),
    (47649.5, (2030, 6, 15, 12, 0, 0)),
    (-1.25, (1899, 12, 29, 6, 0, 0)),  # before day 0 the fraction still counts forward
    (2.0 + 59.999 / 86400, (1900, 1, 1, 0, 1, 0)),
])
def test_automation_dates_convert_to_datetime(date, expected):
    assert date_to_datetime(date).timetuple()[:6] == expected
