#!/usr/bin/python3
""""VOUT?" round trips through pyvisa with its pure-Python backend (pyvisa-py), our
I/O layer (viPrintf/viScanf) and a minimal raw client (the floor), all against one
pelkor-emulator program, over TCP on 127.0.0.1 and over a pseudo-terminal.

Prints round trips per second and client CPU time per round trip for every client
and link, and the ratios: our rate against the floor's, our CPU against pyvisa-py's.

    bench/visa/pyvisa_compare.py [--build build] [--count 2000] [--runs 5]

Needs the Debian packages python3-pyvisa and python3-pyvisa-py (scripts/setup --bench),
and a build with the emulator and the benchmark (bin/pelkor-emulator,
bin/visa_roundtrip_bench).
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time


def start_emulator(build):
    proc = subprocess.Popen([os.path.join(build, "bin", "pelkor-emulator"), "--pty", "--tcp", "0"],
                            stdout=subprocess.PIPE, text=True)
    pty = port = None
    while pty is None or port is None:
        line = proc.stdout.readline()
        if not line:
            raise RuntimeError("the emulator ended before serving")
        if m := re.match(r"serving pty (\S+)", line):
            pty = m.group(1)
        if m := re.match(r"serving tcp 127\.0\.0\.1:(\d+)", line):
            port = int(m.group(1))
    return proc, pty, port


def pyvisa_round_trips(resource, count, runs):
    """Median round trips per second and client CPU seconds per round trip."""
    import pyvisa
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(resource, read_termination="\r", write_termination="\r", timeout=5000)
    rates, cpus = [], []
    try:
        for _ in range(runs):
            wall0, cpu0 = time.perf_counter(), time.process_time()
            for _ in range(count):
                reply = inst.query("VOUT?")
                if not reply.startswith("VOUT "):
                    raise RuntimeError("unexpected reply %r" % reply)
                float(reply[5:])
            wall, cpu = time.perf_counter() - wall0, time.process_time() - cpu0
            rates.append(count / wall)
            cpus.append(cpu / count)
    finally:
        inst.close()
        rm.close()
    return statistics.median(rates), statistics.median(cpus)


def our_round_trips(build, pty, port, runs):
    """Medians of the benchmark program: {name: (round trips/s, CPU seconds per round trip)}."""
    env = dict(os.environ, PELKOR_BENCH_TCP=str(port), PELKOR_BENCH_PTY=pty)
    out = subprocess.run([os.path.join(build, "bin", "visa_roundtrip_bench"), "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % max(runs, 5)],
                         env=env, check=True, capture_output=True, text=True).stdout
    result = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"].split("/")[0].removeprefix("BM_")
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        result[name] = (1.0 / (b["real_time"] * scale), b["cpu_time"] * scale)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    parser.add_argument("--count", type=int, default=2000, help="round trips per pyvisa run")
    parser.add_argument("--runs", type=int, default=5, help="runs per client; medians are reported")
    args = parser.parse_args()

    emulator, pty, port = start_emulator(args.build)
    try:
        ours = our_round_trips(args.build, pty, port, args.runs)
        py = {
            "Tcp": pyvisa_round_trips("TCPIP::127.0.0.1::%d::SOCKET" % port, args.count, args.runs),
            "Pty": pyvisa_round_trips("ASRL%s::INSTR" % pty, args.count, args.runs),
        }
    finally:
        emulator.terminate()
        emulator.wait()

    print("%-5s %-10s %14s %20s" % ("link", "client", "round trips/s", "client CPU us/trip"))
    for link in ("Tcp", "Pty"):
        rows = [("raw", ours[link + "_Raw"]), ("pelkor", ours[link + "_Visa"]), ("pyvisa-py", py[link])]
        for client, (rate, cpu) in rows:
            print("%-5s %-10s %14.0f %20.1f" % (link.lower(), client, rate, cpu * 1e6))
    print()
    ok = True
    for link in ("Tcp", "Pty"):
        rate_ratio = ours[link + "_Visa"][0] / ours[link + "_Raw"][0]
        cpu_ratio = ours[link + "_Visa"][1] / py[link][1]
        ok = ok and rate_ratio >= 0.9 and cpu_ratio <= 0.5
        print("%s: pelkor reaches %.0f %% of the raw floor's rate (target >= 90 %%); "
              "its client CPU per round trip is %.0f %% of pyvisa-py's (target <= 50 %%)"
              % (link.lower(), 100 * rate_ratio, 100 * cpu_ratio))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
