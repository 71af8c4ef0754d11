#!/usr/bin/env python3
"""What a CheckEnroll costs through the Python layer, next to the same call
through the vtable from C++ and next to the bare ctypes call.

    VELMORA_LIBRARY=build/release/src/component/libvelmora.so.1 \\
        python3 python/bench/check_enroll_overhead.py [CALLS]

Compiles vtable_check_enroll.cpp against include/ and the library, then
times, each as the median of five rounds of CALLS calls (default 2000), a
check of tests/data/checker/full-sha1-1024.pem that passes, with and without
the signature check:
  C++      the vtable call, eleven BSTRs made and freed per call;
  ctypes   the vtable call through the bound ctypes function, BSTRs made
           once (the least any ctypes layer can cost);
  velmora  Pkcs10Checker.check_enroll.
A measurement, not a test: numbers depend on the machine and its load. On
a shared machine count instructions instead: run vtable_check_enroll and a
loop of check_enroll under `valgrind --tool=callgrind` for two loop lengths
and divide the difference of the totals by the difference of the calls.
"""

import ctypes
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(ROOT / "python"))

import velmora  # noqa: E402
import velmora._native as native  # noqa: E402

REQUEST = ROOT / "tests" / "data" / "checker" / "full-sha1-1024.pem"
VALUES = dict(user_id="42", common_name="Ann Example", organization="Org", org_unit="Unit",
              locality="Town", email="ann@example.org", country="SI", legal_subject_id="1234",
              personal_id="99", transaction_limit="1000")


def median_ns(function, calls):
    rounds = []
    for _ in range(5):
        start = time.perf_counter_ns()
        for _ in range(calls):
            function()
        rounds.append((time.perf_counter_ns() - start) / calls)
    return statistics.median(rounds)


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    library = velmora.library_path()
    if not os.path.isabs(library):
        sys.exit("set VELMORA_LIBRARY to the library file to measure")
    text = REQUEST.read_text()
    checker = velmora.Pkcs10Checker()
    with tempfile.TemporaryDirectory() as work:
        program = os.path.join(work, "vtable")
        subprocess.run(["c++", "-std=c++17", "-O2", f"-I{ROOT / 'include'}", str(HERE / "vtable_check_enroll.cpp"),
                        library, f"-Wl,-rpath,{os.path.dirname(library)}", "-o", program], check=True)
        order = ["user_id", "common_name", "organization", "org_unit", "locality", "email", "country",
                 "legal_subject_id", "personal_id", "transaction_limit"]
        print(f"{'verify':>7} {'C++ ns':>10} {'ctypes ns':>10} {'velmora ns':>11} {'velmora - C++':>14}")
        for verify in (True, False):
            cxx = float(subprocess.run([program, str(REQUEST), str(calls), "1" if verify else "0",
                                        *(VALUES[k] for k in order)],
                                       check=True, capture_output=True, text=True).stdout)
            lib = native.library()
            strings = [lib.new_string(text)] + [lib.new_string(VALUES[k]) for k in order]
            method, pointer, code = checker._m["CheckEnroll"], checker._pointer, ctypes.c_int32()
            flag = native.VARIANT_TRUE if verify else native.VARIANT_FALSE
            raw = median_ns(lambda: method(pointer, *strings, flag, ctypes.byref(code)), calls)
            lib.free_strings(strings)
            layer = median_ns(lambda: checker.check_enroll(text, verify_signature=verify, **VALUES), calls)
            assert checker.check_enroll(text, verify_signature=verify, **VALUES) == velmora.CheckResult.OK
            print(f"{str(verify):>7} {cxx:10.0f} {raw:10.0f} {layer:11.0f} {layer - cxx:14.0f}")


if __name__ == "__main__":
    main()
