#!/usr/bin/env python3
"""The INDI drivers' figures under indiserver, on the loopback only.

    bench_indi_round_trip.py INDISERVER INDI_ZOLT INDI_PANX_CCD ZOLT OUTPUT_JSON
                             [--requests N] [--frames N]

One indiserver on a free 127.0.0.1 port runs both drivers; indi_zolt starts zolt --headless in a
scratch copy of demo/devices on the simulated drivers. A client here speaks INDI's XML over TCP,
one request at a time (no pipelining), as a closed loop would:

- voltages: one newNumberVector with every actuator's voltage, timed until the driver's answer
  (the vector zolt reports back, state Ok) arrives. On the demo's 37-actuator mirror (target: median
  below 5 ms) and on a 1000-actuator mirror with a 1000-channel parallel AX driver, the devices of
  bench/remote (target: median below 20 ms; the demo's largest mirror has 61 actuators);
- frames: 256 x 256 exposures of the simulated camera, each a FITS BLOB, back to back (target: at
  least 50 per second).

Prints the figures and writes them as JSON. The mirror driver polls zolt every 500 ms and asks for
the surface figures when the voltages changed, so a few round trips wait behind that request: the
median does not show it, the p99 does. The answer to 1000 voltages is about 51 KB as indiserver
writes it (it re-prints every element, about 50 bytes each), and indiserver 1.9.9 writes at most
49152 bytes a call on a socket without TCP_NODELAY: the tail waits (Nagle) until the client has
acknowledged the head, which Linux delays by 40 ms. The driver cannot change either socket;
--quickack makes this client acknowledge at once (INDI clients in general do not).
"""

import argparse
import runpy
import types
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
MIRROR = "ZOLT Mirror"
CAMERA = "Orvanta CCD"
WAIT = 60
TARGETS_MS = {37: 5.0, 1000: 20.0}
TARGET_FRAMES_PER_SECOND = 50
FRAME = 256
QUICKACK = False  # --quickack


def remote_bench_devices():
    """bench/remote's 1000-actuator mirror and 1000-channel driver, written into a folder."""
    path = os.path.join(SOURCE, "bench", "remote", "bench_remote_round_trip.py")
    # Run as a file of its own (not as __main__), so its names come back as a namespace.
    return types.SimpleNamespace(**runpy.run_path(path, run_name="bench_remote_round_trip"))


class Client:
    """A blocking INDI client: sends, then reads until the element it waits for arrives."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.parser = ET.XMLPullParser(events=("start", "end"))
        self.parser.feed("<stream>")
        self.depth = 0
        self.props = {}  # (device, name) -> {element: text}
        self.send('<getProperties version="1.7"/>')

    def close(self):
        self.sock.close()

    def send(self, text):
        self.sock.sendall(text.encode())

    def until(self, match, what):
        """Reads top-level elements until match(element) is true; returns that element."""
        deadline = time.monotonic() + WAIT
        while True:
            for event, element in self.parser.read_events():
                if event == "start":
                    self.depth += 1
                    continue
                self.depth -= 1
                if self.depth != 1:
                    continue
                if element.tag.startswith(("def", "set")) and element.get("name"):
                    values = self.props.setdefault((element.get("device"), element.get("name")), {})
                    for child in element:
                        if not element.tag.endswith("BLOBVector"):
                            values[child.get("name")] = (child.text or "").strip()
                # An element without children is false: the match says yes or no, not the element.
                if match(element):
                    return element
                element.clear()
            if time.monotonic() > deadline:
                raise RuntimeError("timed out waiting for " + what)
            if QUICKACK:
                self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
            data = self.sock.recv(1 << 20)
            if not data:
                raise RuntimeError("the server closed the connection while waiting for " + what)
            self.parser.feed(data)

    def answer(self, device, name):
        """The driver's answer to a new value: the vector, set again, Ok or Alert."""
        def match(e):
            return (e.tag.startswith("set") and e.get("device") == device and e.get("name") == name
                    and e.get("state") in ("Ok", "Alert"))
        return self.until(match, f"{device}.{name}")

    def defined(self, device, name):
        return self.until(lambda e: e.tag.startswith("def") and e.get("device") == device and
                          e.get("name") == name, f"{device}.{name} defined")

    def new(self, kind, device, name, values):
        one = {"Number": "oneNumber", "Switch": "oneSwitch"}[kind]
        body = "".join(f'<{one} name="{n}">{v}</{one}>' for n, v in values.items())
        self.send(f'<new{kind}Vector device="{device}" name="{name}">{body}</new{kind}Vector>')

    def request(self, kind, device, name, values):
        self.new(kind, device, name, values)
        answer = self.answer(device, name)
        if answer.get("state") != "Ok":
            raise RuntimeError(f"{name} refused: {answer.get('message')}")
        return answer


def processes(root):
    """Command name -> pid of a process and its descendants."""
    parents, names = {}, {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    name, rest = f.read().split("(", 1)[1].rsplit(")", 1)
            except OSError:
                continue
            parents[int(entry)] = int(rest.split()[1])
            names[int(entry)] = name
    found, level = {names.get(root, "?"): root}, {root}
    while level:
        level = {pid for pid, parent in parents.items() if parent in level}
        found.update({names[pid]: pid for pid in level})
    return found


def cpu_seconds(pid):
    """User and system time of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def percentile(sorted_values, p):
    return sorted_values[int(p * (len(sorted_values) - 1))]


def time_voltages(client, server_pid, mirror_element, driver_element, actuators, requests):
    client.request("Switch", MIRROR, "MIRROR_SELECT", {mirror_element: "On"})
    client.request("Switch", MIRROR, "DRIVER_SELECT", {driver_element: "On"})
    # The vector is defined again, one element per actuator of the new mirror, before the answer.
    key = (MIRROR, "MIRROR_VOLTAGES")
    if len(client.props.get(key, {})) < actuators:
        client.until(lambda e: len(client.props.get(key, {})) >= actuators, f"{key[1]} with {actuators} elements")
    patterns = [{f"ACT_{i + 1}": (i * 7 + k) % 101 for i in range(actuators)} for k in range(16)]
    for k in range(50):  # warm-up, and the surface model built once
        client.request("Number", MIRROR, "MIRROR_VOLTAGES", patterns[k % 16])
    # Processor time per round trip of each process on the way: on a shared machine the
    # wall-clock figures show the sharing, these do not.
    pids = {name: pid for name, pid in processes(server_pid).items() if name in ("indiserver", "indi_zolt", "zolt")}
    cpu = {name: cpu_seconds(pid) for name, pid in pids.items()}
    client_cpu = time.process_time()
    latencies = []
    for k in range(requests):
        t0 = time.perf_counter()
        answer = client.request("Number", MIRROR, "MIRROR_VOLTAGES", patterns[k % 16])
        latencies.append(time.perf_counter() - t0)
        read_back = {child.get("name"): float(child.text) for child in answer}
        if read_back != patterns[k % 16]:
            raise RuntimeError("the voltages read back differ from those set")
    cpu_ms = {name: round((cpu_seconds(pid) - cpu[name]) / requests * 1e3, 3) for name, pid in pids.items()}
    cpu_ms["client"] = round((time.process_time() - client_cpu) / requests * 1e3, 3)
    latencies.sort()
    median = statistics.median(latencies) * 1e3
    return {"actuators": actuators, "requests": requests, "median_ms": round(median, 3),
            "p99_ms": round(percentile(latencies, 0.99) * 1e3, 3), "target_ms": TARGETS_MS[actuators],
            "target_met": median < TARGETS_MS[actuators], "cpu_ms_per_round_trip": cpu_ms}


def time_frames(client, frames):
    client.send(f'<enableBLOB device="{CAMERA}">Also</enableBLOB>')
    client.request("Switch", CAMERA, "CONNECTION", {"CONNECT": "On"})
    client.defined(CAMERA, "CCD_FRAME")
    client.request("Number", CAMERA, "CCD_FRAME", {"X": 0, "Y": 0, "WIDTH": FRAME, "HEIGHT": FRAME})

    def blob(e):
        return e.tag == "setBLOBVector" and e.get("device") == CAMERA and e.get("name") == "CCD1"

    def expose():
        client.new("Number", CAMERA, "CCD_EXPOSURE", {"CCD_EXPOSURE_VALUE": 0})
        element = client.until(blob, "a frame")
        size = int(element[0].get("size"))
        if element[0].get("format") != ".fits" or size < FRAME * FRAME:
            raise RuntimeError(f"not a {FRAME} x {FRAME} FITS frame: {element[0].attrib}")
        return size

    for _ in range(5):
        expose()
    started = time.perf_counter()
    size = 0
    for _ in range(frames):
        size = expose()
    rate = frames / (time.perf_counter() - started)
    return {"width": FRAME, "height": FRAME, "frames": frames, "fits_bytes": size,
            "per_second": round(rate, 1), "target_per_second": TARGET_FRAMES_PER_SECOND,
            "target_met": rate >= TARGET_FRAMES_PER_SECOND}


def main():
    parser = argparse.ArgumentParser()
    for name in ("indiserver", "indi_zolt", "indi_panx_ccd", "zolt", "output"):
        parser.add_argument(name)
    parser.add_argument("--requests", type=int, default=1000)
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--quickack", action="store_true",
                        help="acknowledge every segment at once (TCP_QUICKACK): without it a reply "
                             "larger than one segment waits for the client's delayed ACK (~40 ms)")
    args = parser.parse_args()
    global QUICKACK
    QUICKACK = args.quickack

    with tempfile.TemporaryDirectory() as scratch:
        run, devices, runtime, config = (os.path.join(scratch, d) for d in ("run", "devices", "runtime", "config"))
        shutil.copytree(os.path.join(SOURCE, "demo", "devices"), devices)
        remote_bench_devices().write_devices(devices)
        os.mkdir(run)
        os.mkdir(runtime, 0o700)
        os.makedirs(os.path.join(config, "panx"))
        with open(os.path.join(run, "ZOLT.ini"), "w") as f:
            f.write("[Parallel Port]\nBackend=simulated\n[USB]\nBackend=simulated\nMakerName=Quillvarek\n")
        sim = os.path.join(SOURCE, "camera", "sim")
        with open(os.path.join(config, "panx", "panx.ini"), "w") as f:
            f.write(f"[Kit]\nBackend=simulated\nSettleMs=0\n[Paths]\nHEX File={sim}/orvanta-sim.hex\n"
                    f"FC File={sim}/fc.cfg\n")
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=config, HOME=scratch,
                   QT_QPA_PLATFORM="offscreen", ZOLT_PROGRAM=os.path.abspath(args.zolt), ZOLT_WORKDIR=run)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        log = open(os.path.join(scratch, "indiserver.log"), "w+")
        server = subprocess.Popen([args.indiserver, "-v", "-p", str(port), "-r", "0", "-u",
                                   os.path.join(scratch, "indiserver.sock"), os.path.abspath(args.indi_zolt),
                                   os.path.abspath(args.indi_panx_ccd)],
                                  env=env, stdout=log, stderr=log, start_new_session=True)
        try:
            deadline = time.monotonic() + WAIT
            while True:
                try:
                    client = Client(port)
                    break
                except OSError:
                    if server.poll() is not None or time.monotonic() > deadline:
                        log.seek(0)
                        sys.exit("bench_indi_round_trip: indiserver did not start: " + log.read())
                    time.sleep(0.05)
            client.defined(MIRROR, "CONNECTION")
            client.request("Switch", MIRROR, "CONNECTION", {"CONNECT": "On"})
            client.defined(MIRROR, "MIRROR_SELECT")
            result = {
                "benchmark": "indi_round_trip",
                "quickack": QUICKACK,
                "voltages": [time_voltages(client, server.pid, "MMDM_37ch_15mm", "USB_DI_40ch_12bit", 37, args.requests),
                             time_voltages(client, server.pid, "Bench_Rect_1000", "Bench_AX_1000", 1000, args.requests)],
                "frames": time_frames(client, args.frames),
            }
            client.close()
        except (RuntimeError, OSError):
            log.seek(0)
            print(log.read()[-3000:], file=sys.stderr)
            raise
        finally:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(WAIT)
            except subprocess.TimeoutExpired:
                os.killpg(server.pid, signal.SIGKILL)
                server.wait()
            log.close()

    with open(args.output, "w") as f:
        json.dump(result, f, indent=1)
    for v in result["voltages"]:
        print("MIRROR_VOLTAGES round trip, %d actuators: median %.2f ms, p99 %.2f ms (target < %g ms: %s)"
              % (v["actuators"], v["median_ms"], v["p99_ms"], v["target_ms"], "met" if v["target_met"] else "NOT met"))
        print("  processor time per round trip (ms): " +
              ", ".join(f"{name} {ms}" for name, ms in v["cpu_ms_per_round_trip"].items()))
    fr = result["frames"]
    print("%d x %d FITS frames through CCD1: %.1f/s (target >= %d/s: %s)"
          % (fr["width"], fr["height"], fr["per_second"], fr["target_per_second"],
             "met" if fr["target_met"] else "NOT met"))


if __name__ == "__main__":
    main()
