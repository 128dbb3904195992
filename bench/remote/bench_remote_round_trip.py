#!/usr/bin/env python3
"""Round trip of a 1000-actuator set_voltages request from the Python client to the driver codes.

    bench_remote_round_trip.py ZOLT_PROGRAM OUTPUT_JSON [--requests N]

Starts ``zolt --headless`` in a scratch folder whose ZOLT.ini selects the simulated drivers, with
a 1000-actuator mirror and a 1000-channel parallel AX driver (one channel per actuator, default
map). Each round trip is one ``Mirror.set_voltages`` call with 1000 voltages: the client encodes
the request, the program decodes it, applies it through the control groups and writes every
channel's code to the simulated driver before it replies, and the client reads the reply. The
requests follow one another (no pipelining), as in a closed loop.

Prints the rate and the median latency; writes them as JSON. Target: at least 2000 per second.
Also reports the processor time each side spends per round trip (the program's from /proc): on a
machine shared with other work the wall-clock rate shows the sharing, these do not.
"""

import argparse
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "python"))

from zolt_client import Mirror  # noqa: E402

ACTUATORS = 1000
TARGET_PER_SECOND = 2000
MIRROR_FILE = "Bench_Rect_1000.ini"
DRIVER_FILE = "Bench_AX_1000.ini"


def write_devices(folder):
    """A 40 x 25 grid of square pads and a 1000-channel AX driver, 300 V, 12 bits."""
    for name in ("No_Driver.ini", "M0_No_Mirror.ini"):
        shutil.copy(os.path.join(SOURCE, "demo", "devices", name), folder)
    lines = ["[General]", "FileType=Mirror Info", "DeviceName=Bench mirror, 1000 square pads", "MapPrefix=B1000",
             "[DM Model]", "LimitVoltage=300", "Actuators=%d" % ACTUATORS, "Diameter_m=0.05",
             "ActuatorType_circ_rect_ring=1"]
    for i in range(ACTUATORS):
        x, y = i % 40, i // 40
        lines += ["[Actuators%03d]" % i, "X=%g" % ((x - 19.5) * 0.001), "Y=%g" % ((y - 12) * 0.001),
                  "Dpad_m=0.0009", "DpadY_m=0.0009"]
    with open(os.path.join(folder, MIRROR_FILE), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(folder, DRIVER_FILE), "w") as f:
        f.write("[General]\nFileType=Driver Info\nDeviceName=Bench AX driver, 1000 channels\nMapPrefix=BAX1000\n"
                "[Driver Info]\nInterfaceType=Parallel\nAddressMode=AX\nChannelCount=%d\nMaxVoltage=300\n"
                "MaxDigitalValue=4095\n" % ACTUATORS)


def cpu_seconds(pid):
    """User and system time of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("output")
    parser.add_argument("--requests", type=int, default=5000)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        run, devices, runtime = (os.path.join(scratch, d) for d in ("run", "devices", "runtime"))
        for d in (run, devices, runtime):
            os.mkdir(d)
        os.chmod(runtime, 0o700)
        write_devices(devices)
        with open(os.path.join(run, "ZOLT.ini"), "w") as f:
            f.write("[Parallel Port]\nBackend=simulated\n[USB]\nBackend=simulated\nMakerName=Quillvarek\n")
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        zolt = subprocess.Popen([os.path.abspath(args.program), "--headless"], cwd=run, env=env,
                                stdout=subprocess.PIPE, text=True)
        try:
            ready, _, _ = select.select([zolt.stdout], [], [], 60)
            if not ready or not zolt.stdout.readline().startswith("ZOLT without a window"):
                sys.exit("bench_remote_round_trip: zolt --headless did not start")
            with Mirror.connect(os.path.join(runtime, "zolt.sock"), timeout=60) as mirror:
                mirror.load_mirror(MIRROR_FILE)
                mirror.load_driver(DRIVER_FILE)
                state = mirror.state()
                assert state.mirror.actuators == ACTUATORS and state.driver.channels == ACTUATORS, state.mirror
                patterns = [[(i * 7 + k) % 301 for i in range(ACTUATORS)] for k in range(16)]
                for k in range(200):  # warm-up
                    mirror.set_voltages(patterns[k % 16])
                latencies = []
                program_cpu = cpu_seconds(zolt.pid)
                client_cpu = time.process_time()
                started = time.perf_counter()
                for k in range(args.requests):
                    t0 = time.perf_counter()
                    mirror.set_voltages(patterns[k % 16])
                    latencies.append(time.perf_counter() - t0)
                elapsed = time.perf_counter() - started
                program_cpu = cpu_seconds(zolt.pid) - program_cpu
                client_cpu = time.process_time() - client_cpu
                # The last request's codes are at the driver: 300 V full scale, 4095 codes.
                last = patterns[(args.requests - 1) % 16]
                per_volt = 4095 / 300
                codes = mirror.state().codes
                assert all(abs(c - v * per_volt) <= 1 for c, v in zip(codes, last)), "codes differ"
        finally:
            zolt.terminate()
            zolt.wait(30)

    rate = args.requests / elapsed
    latencies.sort()
    result = {
        "benchmark": "remote_set_voltages_round_trip",
        "actuators": ACTUATORS,
        "requests": args.requests,
        "per_second": round(rate, 1),
        "median_us": round(statistics.median(latencies) * 1e6, 1),
        "p99_us": round(latencies[int(0.99 * (len(latencies) - 1))] * 1e6, 1),
        "program_cpu_us": round(program_cpu / args.requests * 1e6, 1),
        "client_cpu_us": round(client_cpu / args.requests * 1e6, 1),
        "target_per_second": TARGET_PER_SECOND,
        "target_met": rate >= TARGET_PER_SECOND,
    }
    with open(args.output, "w") as f:
        json.dump(result, f, indent=1)
    print("set_voltages round trip, %d actuators: %.0f/s, median %.0f us, p99 %.0f us (target %d/s: %s)"
          % (ACTUATORS, rate, result["median_us"], result["p99_us"], TARGET_PER_SECOND,
             "met" if result["target_met"] else "NOT met"))
    print("  processor time per round trip: program %.0f us, client %.0f us"
          % (result["program_cpu_us"], result["client_cpu_us"]))


if __name__ == "__main__":
    main()
