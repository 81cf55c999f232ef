#!/usr/bin/env python3
"""The Python package's measure_voltage() per call beside the C interface's
Pelkor_Measure on the same link in the same run: one emulator over TCP, the
driver's pause at zero on both sides (here by preloading the benchmarks'
nanosleep that returns at once, in bench_cli by setting the pause).

    python3 bench/cli/python_measure.py [BUILD_DIR] [CALLS]

Prints, per round and the median of each column over the rounds: python_us (one measure_voltage()),
ctypes_us (the bare ctypes call of Pelkor_Measure on the same session, the
floor of any binding), c_us (Pelkor_Measure from C, bench_cli), and what the
package adds to the C call in per cent; then, in simulation, what the package
itself costs per call beyond the bare ctypes call.
"""

import json
import os
import pathlib
import re
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build"
CALLS = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
NO_PAUSE = BUILD / "lib" / "libpelkor_bench_no_pause.so"

if os.environ.get("LD_PRELOAD") != str(NO_PAUSE):
    env = dict(os.environ, LD_PRELOAD=str(NO_PAUSE), PELKOR_LIBRARY=str(BUILD / "lib" / "libpelkor.so"),
               PYTHONPATH=str(BUILD / "python"))
    os.execve(sys.executable, [sys.executable] + sys.argv, env)

import ctypes  # noqa: E402

import pelkor  # noqa: E402
from pelkor import _library  # noqa: E402
from pelkor._library import ViReal64, library  # noqa: E402

# The package binds the library to its own dependencies first, which would
# pass by the preloaded nanosleep; the binding does not change a call's cost.
_library._MODE = os.RTLD_LOCAL | os.RTLD_NOW


def start_emulator():
    env = dict(os.environ)
    env.pop("LD_PRELOAD")  # the emulator keeps its own timing
    process = subprocess.Popen([str(BUILD / "bin" / "pelkor-emulator"), "--tcp", "0"], stdout=subprocess.PIPE,
                               text=True, env=env)
    for line in process.stdout:
        if m := re.match(r"serving tcp 127\.0\.0\.1:(\d+)", line):
            return process, f"TCPIP::127.0.0.1::{m.group(1)}::SOCKET"
    raise RuntimeError("the emulator did not start")


def per_call_us(function, calls):
    start = time.perf_counter()
    for _ in range(calls):
        function()
    return (time.perf_counter() - start) / calls * 1e6


def c_us(resource):
    env = dict(os.environ, PELKOR_BENCH_RESOURCE=resource)
    env.pop("LD_PRELOAD")  # bench_cli sets the pause itself
    result = subprocess.run([str(BUILD / "bin" / "bench_cli"), "--benchmark_filter=CMeasureOnResource",
                             "--benchmark_format=json"], env=env, capture_output=True, text=True, check=True)
    return json.loads(result.stdout)["benchmarks"][0]["c_us"]


def main():
    emulator, resource = start_emulator()
    try:
        rows = []
        with pelkor.PowerSupply(resource) as psu:
            lib = library()
            value = ViReal64()
            bare = lambda: lib.Pelkor_Measure(psu._vi, b"1", 1, ctypes.byref(value))  # noqa: E731
            for round_ in range(7):
                python = per_call_us(psu.measure_voltage, CALLS)
                floor = per_call_us(bare, CALLS)
                c = c_us(resource)
                added = 100 * (python - c) / c
                rows.append((python, floor, c, added))
                print(f"round {round_}: python_us={python:.1f} ctypes_us={floor:.1f} c_us={c:.1f} added={added:.1f} %")
        python, floor, c, added = (statistics.median(column) for column in zip(*rows))
        print(f"median:  python_us={python:.1f} ctypes_us={floor:.1f} c_us={c:.1f} added={added:.1f} %")
        # without a link the difference is the package's own cost per call
        with pelkor.PowerSupply(simulate=True) as sim:
            bare = lambda: lib.Pelkor_Measure(sim._vi, b"1", 1, ctypes.byref(value))  # noqa: E731
            package = statistics.median(per_call_us(sim.measure_voltage, CALLS * 10) for _ in range(5))
            floor = statistics.median(per_call_us(bare, CALLS * 10) for _ in range(5))
        print(f"simulated: python_us={package:.2f} ctypes_us={floor:.2f} package_adds_us={package - floor:.2f}")
    finally:
        emulator.terminate()
        emulator.wait()


main()
