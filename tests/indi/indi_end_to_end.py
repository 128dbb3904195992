#!/usr/bin/env python3
"""The INDI drivers under indiserver, end to end on simulated hardware, on the loopback only.

    indi_end_to_end.py INDISERVER INDI_ZOLT INDI_PANX_CCD ZOLT SOURCE_DIR [unittest arguments]

indi_zolt drives zolt --headless (which it starts itself, or finds running) in a temporary copy
of demo/run on the simulated mirror drivers; indi_panx_ccd runs on the simulated camera kit. A
small INDI client here speaks the XML protocol over TCP to 127.0.0.1; zolt's own `state`, read
over its script socket, is the judge of what reached the driver. Exit code 77 (skipped) when
indiserver is not installed. INDI_TRACE=1 prints every message the client receives.
"""

import base64
import runpy
import types
import json
import os
import queue
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET

INDISERVER = sys.argv[1]
INDI_ZOLT, INDI_CCD, ZOLT, SOURCE = (os.path.abspath(a) for a in sys.argv[2:6])
del sys.argv[1:6]
if not INDISERVER or not shutil.which(INDISERVER):
    print("indi_end_to_end: skipped: indiserver is not installed (Debian package indi-bin)")
    sys.exit(77)

MIRROR = "ZOLT Mirror"
CAMERA = "Orvanta CCD"
SURFACE_FIGURES = ["PV", "RMS", "PEAK", "Z_TILT_X", "Z_TILT_Y", "Z_DEFOCUS", "Z_ASTIG_90", "Z_ASTIG_45", "Z_COMA_H",
                   "Z_COMA_V", "Z_TREFOIL_120", "Z_TREFOIL_30", "Z_SPHERICAL", "Z_SEC_ASTIG_90", "Z_SEC_ASTIG_45"]
WAIT = 30  # seconds for anything the drivers must answer; a fault fails, it never hangs


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def float32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


class IndiClient:
    """An INDI client over TCP: keeps every property the server defines or sets, and every message."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.props = {}  # (device, name) -> {"kind", "state", "values", "attrs"}
        self.messages = []  # (device, text)
        self.blobs = queue.Queue()
        self.changed = threading.Condition()
        self.closed = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.send('<getProperties version="1.7"/>')

    def close(self):
        self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    def send(self, text):
        self.sock.sendall(text.encode())

    def _read(self):
        parser = ET.XMLPullParser(events=("start", "end"))
        parser.feed("<stream>")
        depth = 0
        while not self.closed:
            try:
                data = self.sock.recv(1 << 20)
            except OSError:
                break
            if not data:
                break
            parser.feed(data)
            for event, element in parser.read_events():
                if event == "start":
                    depth += 1
                    continue
                depth -= 1
                if depth == 1:
                    self._take(element)
                    element.clear()

    def _take(self, element):
        if os.environ.get("INDI_TRACE"):
            print(round(time.monotonic(), 3), element.tag, element.get("name"), element.get("state"),
                  element.get("message"), [(c.get("name"), (c.text or "").strip()[:20], c.attrib) for c in element][:5],
                  file=sys.stderr)
        tag = element.tag
        device = element.get("device", "")
        with self.changed:
            text = element.get("message")
            if tag == "message" or text:
                self.messages.append((device, text or ""))
            if tag.startswith(("def", "set")) and tag.endswith("Vector"):
                kind = tag[3:-6]
                key = (device, element.get("name"))
                prop = self.props.setdefault(key, {"kind": kind, "values": {}, "attrs": {}})
                prop["state"] = element.get("state")
                if tag.startswith("def"):
                    prop["values"] = {}
                    prop["attrs"] = {}
                for child in element:
                    name = child.get("name")
                    prop["attrs"].setdefault(name, {}).update(child.attrib)
                    value = (child.text or "").strip()
                    if kind == "Number":
                        value = float(value)
                    elif kind == "BLOB" and tag.startswith("set"):
                        self.blobs.put((key, child.get("format"), int(child.get("size", "0")),
                                        base64.b64decode(child.text or "")))
                        continue
                    if kind != "BLOB":
                        prop["values"][name] = value
            elif tag == "delProperty":
                name = element.get("name")
                for key in [k for k in self.props if k[0] == device and (name is None or k[1] == name)]:
                    del self.props[key]
            self.changed.notify_all()

    def wait(self, condition, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                result = condition()
                if result:
                    return result
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("timed out waiting for " + what)
                self.changed.wait(left)

    def prop(self, device, name):
        return self.props.get((device, name))

    def wait_prop(self, device, name, check=lambda p: True, what=""):
        return self.wait(lambda: (p := self.prop(device, name)) is not None and check(p) and p,
                         f"{device}.{name} {what}")

    def _new(self, kind, device, name, values):
        one = {"Number": "oneNumber", "Switch": "oneSwitch", "Text": "oneText"}[kind]
        body = "".join(f'<{one} name="{n}">{v}</{one}>' for n, v in values.items())
        self.send(f'<new{kind}Vector device="{device}" name="{name}">{body}</new{kind}Vector>')

    def request(self, kind, device, name, values, answers=("Ok", "Alert")):
        """Sends a new value and waits for the driver's answer; returns the property."""
        with self.changed:
            prop = self.props.get((device, name))
            if prop is not None:
                prop["state"] = "Sent"
            self._new(kind, device, name, values)
        return self.wait_prop(device, name, lambda p: p["state"] in answers, "answered")

    def number(self, device, name, values):
        return self.request("Number", device, name, values)

    def switch(self, device, name, element):
        return self.request("Switch", device, name, {element: "On"})

    def text(self, device, name, values):
        return self.request("Text", device, name, values)


def zolt_request(path, request):
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(WAIT)
        s.connect(path)
        s.sendall(json.dumps(request).encode() + b"\n")
        return json.loads(s.makefile("rb").readline())


class Bench:
    """A private copy of the demo folders, runtime folder and camera settings for one server."""

    def __init__(self, panx_paths="HEX File={sim}/orvanta-sim.hex\nFC File={sim}/fc.cfg\n"):
        self.folder = tempfile.TemporaryDirectory()
        root = self.folder.name
        shutil.copytree(os.path.join(SOURCE, "demo", "run"), os.path.join(root, "run"))
        shutil.copytree(os.path.join(SOURCE, "demo", "devices"), os.path.join(root, "devices"))
        shutil.copytree(os.path.join(SOURCE, "camera", "sim"), os.path.join(root, "sim"))
        self.runtime = os.path.join(root, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.socket = os.path.join(self.runtime, "zolt.sock")
        config = os.path.join(root, "config")
        os.makedirs(os.path.join(config, "panx"))
        sim = os.path.join(root, "sim")
        with open(os.path.join(config, "panx", "panx.ini"), "w") as f:
            f.write("[Kit]\nBackend=simulated\nSettleMs=0\nAttachTimeoutMs=2000\n[Paths]\n" +
                    panx_paths.format(sim=sim))
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, XDG_CONFIG_HOME=config,
                        QT_QPA_PLATFORM="offscreen", ZOLT_PROGRAM=ZOLT, ZOLT_WORKDIR=os.path.join(root, "run"),
                        HOME=root)
        self.servers = []

    def server(self, *drivers):
        """An indiserver on a free loopback port; its local socket is private to this bench."""
        port = free_port()
        log = tempfile.TemporaryFile(mode="w+")
        local = os.path.join(self.folder.name, f"indiserver-{port}")
        process = subprocess.Popen([INDISERVER, "-p", str(port), "-r", "0", "-u", local, "-v", *drivers],
                                   env=self.env, stdout=log, stderr=log, start_new_session=True)
        self.servers.append((process, log))
        deadline = time.monotonic() + WAIT
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return process, port, log
            except OSError:
                if process.poll() is not None or time.monotonic() > deadline:
                    log.seek(0)
                    raise RuntimeError("indiserver did not start: " + log.read())
                time.sleep(0.05)

    def stop(self, process):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        return process.wait(WAIT)

    def close(self):
        for process, log in self.servers:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            log.close()
        self.folder.cleanup()


def fits_image(data):
    """The primary header's keywords and the bytes after it of a FITS file."""
    header = {}
    for offset in range(0, len(data), 80):
        card = data[offset:offset + 80].decode("ascii")
        if card.startswith("END"):
            break
        if card[8:10] == "= ":
            header[card[:8].strip()] = card[10:].split("/")[0].strip()
    start = (offset // 2880 + 1) * 2880
    return header, data[start:]


def expose(client, width, height):
    """Connects the camera, sets the frame and takes one exposure; its FITS file."""
    client.send(f'<enableBLOB device="{CAMERA}">Also</enableBLOB>')
    prop = client.switch(CAMERA, "CONNECTION", "CONNECT")
    if prop["values"]["CONNECT"] != "On":
        raise AssertionError("the camera did not connect: " + str(client.messages[-3:]))
    client.wait_prop(CAMERA, "CCD_FRAME", what="defined")
    client.number(CAMERA, "CCD_FRAME", {"X": 0, "Y": 0, "WIDTH": width, "HEIGHT": height})
    client._new("Number", CAMERA, "CCD_EXPOSURE", {"CCD_EXPOSURE_VALUE": 0.01})
    return client.blobs.get(timeout=WAIT)


def started_pid(client):
    for device, text in client.messages:
        m = re.search(r"Started zolt --headless \(process (\d+)\)", text)
        if device == MIRROR and m:
            return int(m.group(1))
    return None


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is not running: its parent has not reaped it yet.
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] != "Z"


def group_members(group):
    """The running (not zombie) processes of a process group, as their command names."""
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    name, rest = f.read().rsplit(")", 1)
            except OSError:
                continue
            fields = rest.split()
            if int(fields[2]) == group and fields[0] != "Z":
                members.append(name.split("(", 1)[1])
    return members


class MirrorAndCamera(unittest.TestCase):
    """Both drivers in one indiserver; indi_zolt starts its own zolt --headless."""

    @classmethod
    def setUpClass(cls):
        cls.bench = Bench()
        cls.server, cls.port, cls.log = cls.bench.server(INDI_ZOLT, INDI_CCD)
        cls.client = IndiClient(cls.port)
        cls.client.wait_prop(MIRROR, "CONNECTION", what="defined")
        cls.client.wait_prop(CAMERA, "CONNECTION", what="defined")
        prop = cls.client.switch(MIRROR, "CONNECTION", "CONNECT")
        if prop["values"].get("CONNECT") != "On":
            cls.log.seek(0)
            raise RuntimeError("indi_zolt did not connect: " + str(cls.client.messages) + cls.log.read())
        cls.client.wait_prop(MIRROR, "MIRROR_SELECT", what="defined")

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.bench.close()

    def state(self):
        reply = zolt_request(self.bench.socket, {"cmd": "state"})
        self.assertTrue(reply["ok"], reply)
        return reply

    def choose(self, mirror_file, driver_file):
        c = self.client
        for prop, file in (("MIRROR_SELECT", mirror_file), ("DRIVER_SELECT", driver_file)):
            element = file.rsplit(".", 1)[0]
            answer = c.switch(MIRROR, prop, element)
            self.assertEqual((answer["state"], answer["values"][element]), ("Ok", "On"), c.messages[-3:])
        state = self.state()
        self.assertEqual(state["mirror"]["file"], mirror_file)
        return state

    def expected_codes(self, state):
        """The code each channel must hold: the map, the output limit and the driver's scale."""
        driver = state["driver"]
        per_volt = float32(driver["max_code"] / driver["max_voltage"])
        codes = [0] * driver["channels"]
        for index, channel in enumerate(state["map"][:len(state["voltages"])]):
            if 1 <= channel <= len(codes):
                volts = min(state["voltages"][index], state["output_limit"])
                codes[channel - 1] = min(int(volts * per_volt), driver["max_code"])
        return codes

    def voltages(self):
        prop = self.client.prop(MIRROR, "MIRROR_VOLTAGES")
        return [prop["values"][f"ACT_{i + 1}"] for i in range(len(prop["values"]))]

    def test_1_the_driver_started_zolt_and_says_so(self):
        texts = [t for d, t in self.client.messages if d == MIRROR]
        self.assertTrue(any("No zolt is running at " + self.bench.socket in t for t in texts), texts)
        self.assertIsNotNone(started_pid(self.client), texts)
        expected = {"CONNECTION", "ZOLT_LAUNCH", "MIRROR_SELECT", "DRIVER_SELECT", "MIRROR_LIMIT",
                    "MIRROR_SET_ALL", "MIRROR_ZERO", "MIRROR_STATUS", "GROUP_PRESET", "MIRROR_INFO",
                    "PATTERN_LOAD", "PATTERN_SET", "PATTERN_APPLY", "PATTERN_DELAY", "PATTERN_CYCLE",
                    "ZERNIKE_COEFFS", "RUN_MODE", "RUN_STATE", "WAVEFORM_SHAPE", "WAVEFORM_SETTINGS",
                    "PULSE_LOOP_SETTINGS", "PULSE_LOOP_SKIP", "MIRROR_SURFACE",
                    "MIRROR_SURFACE_INFO", "MIRROR_SURFACE_RANGE"}
        self.client.wait(lambda: expected <= {name for device, name in self.client.props if device == MIRROR},
                         "every property of the mirror")
        # The catalogues as zolt lists them.
        listed = zolt_request(self.bench.socket, {"cmd": "list_mirrors"})["mirrors"]
        offered = self.client.prop(MIRROR, "MIRROR_SELECT")["values"]
        self.assertEqual(sorted(offered), sorted(m["file"].rsplit(".", 1)[0] for m in listed))

    def test_2_voltages_reach_the_driver_and_refusals_change_nothing(self):
        c = self.client
        state = self.choose("MMDM_37ch_15mm.ini", "USB_DI_40ch_12bit.ini")
        c.wait_prop(MIRROR, "MIRROR_VOLTAGES", lambda p: len(p["values"]) == 37, "with 37 actuators")
        limit = state["limit"]
        self.assertEqual(c.prop(MIRROR, "MIRROR_VOLTAGES")["attrs"]["ACT_1"]["max"].strip(), str(limit))
        self.assertEqual(c.prop(MIRROR, "MIRROR_LIMIT")["values"]["LIMIT"], limit)

        answer = c.number(MIRROR, "MIRROR_VOLTAGES", {"ACT_4": 120, "ACT_10": 33})
        self.assertEqual(answer["state"], "Ok")
        state = self.state()
        self.assertEqual((state["voltages"][3], state["voltages"][9]), (120, 33))
        self.assertEqual(state["codes"], self.expected_codes(state))
        self.assertEqual(self.voltages(), state["voltages"])
        codes = state["codes"]

        refused = [
            ({"ACT_4": limit + 1}, f"voltage {limit + 1} for actuator 3 is outside 0..{limit} V"),
            ({"ACT_4": "nan"}, "must be a number"),
            ({"ACT_4": 12.5}, "must be a whole number of volts"),
            ({"ACT_99": 10}, "unknown element ACT_99 of MIRROR_VOLTAGES"),
        ]
        for values, error in refused:
            with self.subTest(values=values):
                answer = c.number(MIRROR, "MIRROR_VOLTAGES", values)
                self.assertEqual(answer["state"], "Alert")
                self.assertIn(error, c.messages[-1][1])
                self.assertEqual(answer["values"]["ACT_4"], 120)
                self.assertEqual(self.state()["codes"], codes)

        cases = [("MIRROR_LIMIT", {"LIMIT": 5000}, "voltage limit 5000 is outside 1..1000 V"),
                 ("MIRROR_SET_ALL", {"VOLTS": -3}, "outside"),
                 ("ZERNIKE_COEFFS", {"Z_DEFOCUS": 900}, "")]
        for prop, values, error in cases:
            with self.subTest(prop=prop):
                before = dict(c.prop(MIRROR, prop)["values"])
                answer = c.number(MIRROR, prop, values)
                self.assertEqual(answer["state"], "Alert")
                self.assertIn(error, c.messages[-1][1])
                self.assertEqual(answer["values"], before)
                self.assertEqual(self.state()["codes"], codes)
        for prop, element in (("MIRROR_SELECT", "No_Such_Mirror"), ("RUN_MODE", "TURBO")):
            with self.subTest(prop=prop):
                answer = c.switch(MIRROR, prop, element)
                self.assertEqual(answer["state"], "Alert")
                self.assertIn(f"unknown element {element}", c.messages[-1][1])
        self.assertEqual(self.state()["mirror"]["file"], "MMDM_37ch_15mm.ini")

        # A flood of good (odd) and refused values: the last one holds, nothing above the limit.
        for n in range(200):
            volts = limit + 1 + n if n % 3 == 0 else (2 * n + 1) % limit
            c._new("Number", MIRROR, "MIRROR_VOLTAGES", {"ACT_5": volts})
        c._new("Number", MIRROR, "MIRROR_VOLTAGES", {"ACT_5": 40})
        c.wait_prop(MIRROR, "MIRROR_VOLTAGES", lambda p: p["values"]["ACT_5"] == 40 and p["state"] == "Ok",
                    "the flood's last value")
        state = self.state()
        self.assertEqual(state["voltages"][4], 40)
        self.assertEqual(state["codes"], self.expected_codes(state))

        # Debian's command-line clients: element names survive indi_setprop's dotted syntax.
        tools = os.path.dirname(shutil.which(INDISERVER))
        address = ["-h", "127.0.0.1", "-p", str(self.port)]
        subprocess.run([os.path.join(tools, "indi_setprop"), *address, "-t", "10", f"{MIRROR}.MIRROR_VOLTAGES.ACT_7=66"],
                       check=True, timeout=WAIT)
        c.wait_prop(MIRROR, "MIRROR_VOLTAGES", lambda p: p["values"]["ACT_7"] == 66, "set by indi_setprop")
        self.assertEqual(self.state()["voltages"][6], 66)
        # indi_getprop prints what arrived when its wait (-t seconds) ends.
        listing = subprocess.run([os.path.join(tools, "indi_getprop"), *address, "-t", "2", f"{MIRROR}.*.*"],
                                 capture_output=True, text=True, timeout=WAIT).stdout.splitlines()
        self.assertIn(f"{MIRROR}.MIRROR_VOLTAGES.ACT_7=66", listing)
        self.assertIn(f"{MIRROR}.MIRROR_SELECT.MMDM_37ch_15mm=On", listing)

        # A lower limit cuts what is above it, and becomes the voltages' maximum.
        self.assertEqual(c.number(MIRROR, "MIRROR_LIMIT", {"LIMIT": 100})["state"], "Ok")
        c.wait_prop(MIRROR, "MIRROR_VOLTAGES", lambda p: p["values"]["ACT_4"] == 100, "cut to 100")
        self.assertEqual(self.state()["voltages"][3], 100)

        self.assertEqual(c.number(MIRROR, "MIRROR_SET_ALL", {"VOLTS": 50})["state"], "Ok")
        self.assertEqual(set(self.state()["voltages"]), {50})
        c.wait_prop(MIRROR, "MIRROR_VOLTAGES", lambda p: set(p["values"].values()) == {50}, "all 50")
        self.assertEqual(c.switch(MIRROR, "MIRROR_ZERO", "ZERO")["state"], "Ok")
        self.assertEqual(set(self.state()["codes"]), {0})

    def surface_figures(self):
        prop = self.client.prop(MIRROR, "MIRROR_SURFACE")
        return prop and [prop["values"][name] for name in SURFACE_FIGURES]

    def wait_surface(self, expected, what):
        """The figures the driver shows come to equal zolt's own `surface` reply."""
        figures = [expected["pv_um"], expected["rms_um"], expected["peak_um"], *expected["terms_um"]]
        self.client.wait(lambda: (shown := self.surface_figures()) and
                         all(abs(a - b) <= 1e-9 for a, b in zip(shown, figures)), what)

    def test_2a_surface_figures_follow_the_voltages(self):
        c = self.client
        self.choose("MMDM_37ch_15mm.ini", "USB_DI_40ch_12bit.ini")
        limit = 200  # the mirror's own (LimitVoltage)
        self.assertEqual(c.number(MIRROR, "MIRROR_LIMIT", {"LIMIT": limit})["state"], "Ok")
        values = {f"ACT_{i + 1}": 20 + 2 * i for i in range(37)}
        self.assertEqual(c.number(MIRROR, "MIRROR_VOLTAGES", values)["state"], "Ok")
        expected = zolt_request(self.bench.socket, {"cmd": "surface"})
        self.assertTrue(expected["ok"], expected)
        self.assertEqual(expected["volts"], self.state()["voltages"])
        self.wait_surface(expected, "the figures of the voltages set")
        self.assertNotEqual(self.surface_figures()[:3], [0, 0, 0])
        self.assertFalse(expected["out_of_range"], expected)
        info = c.wait_prop(MIRROR, "MIRROR_SURFACE_INFO",
                           lambda p: p["values"]["QUANTITY"] == expected["quantity"], "with the quantity")
        self.assertEqual(info["values"]["WARNING"], "")
        self.assertEqual(c.prop(MIRROR, "MIRROR_SURFACE_RANGE")["values"]["OUT_OF_RANGE"], "Ok")

        # Beyond the model's range: the lamp turns Alert and the warning is zolt's text.
        self.assertEqual(c.number(MIRROR, "MIRROR_SET_ALL", {"VOLTS": limit})["state"], "Ok")
        expected = zolt_request(self.bench.socket, {"cmd": "surface"})
        self.assertTrue(expected["out_of_range"], expected)
        self.wait_surface(expected, "the figures at the limit")
        c.wait_prop(MIRROR, "MIRROR_SURFACE_RANGE", lambda p: p["values"]["OUT_OF_RANGE"] == "Alert", "Alert")
        c.wait_prop(MIRROR, "MIRROR_SURFACE_INFO", lambda p: p["values"]["WARNING"] == expected["warning"],
                    "with zolt's warning")
        self.assertEqual(c.switch(MIRROR, "MIRROR_ZERO", "ZERO")["state"], "Ok")
        c.wait_prop(MIRROR, "MIRROR_SURFACE_RANGE", lambda p: p["values"]["OUT_OF_RANGE"] == "Ok", "Ok again")
        self.assertEqual(self.surface_figures(), [0] * 15)

    def test_3_patterns_zernike_and_the_generator(self):
        c = self.client
        self.choose("MMDM_19ch_15mm.ini", "USB_DI_20ch_8bit.ini")
        c.wait_prop(MIRROR, "MIRROR_VOLTAGES", lambda p: len(p["values"]) == 19, "with 19 actuators")
        answer = c.text(MIRROR, "PATTERN_LOAD", {"FILE": "Demo_H19.pat"})
        self.assertEqual(answer["state"], "Ok", c.messages[-3:])
        c.wait_prop(MIRROR, "PATTERN_SET", lambda p: p["values"]["FILE"] == "Demo_H19.pat", "loaded")
        self.assertEqual(c.number(MIRROR, "PATTERN_APPLY", {"INDEX": 2})["state"], "Ok")
        state = self.state()
        self.assertEqual(state["patterns"]["current"], 2)
        self.assertEqual(self.voltages(), state["voltages"])
        answer = c.number(MIRROR, "PATTERN_APPLY", {"INDEX": 9})
        self.assertEqual(answer["state"], "Alert")
        self.assertEqual(self.state()["patterns"]["current"], 2)
        answer = c.text(MIRROR, "PATTERN_LOAD", {"FILE": "../ZOLT.ini"})
        self.assertEqual(answer["state"], "Alert")
        self.assertIn("not a path", c.messages[-1][1])

        # Cycling: the delay set before Run goes with it; Stop leaves every actuator at 0 V.
        self.assertEqual(c.number(MIRROR, "PATTERN_DELAY", {"DELAY_MS": 250})["state"], "Ok")
        self.assertEqual(c.switch(MIRROR, "PATTERN_CYCLE", "RUN")["state"], "Ok")
        state = self.state()
        self.assertEqual((state["run_mode"], state["run_state"], state["patterns"]["delay_ms"]),
                         ("pattern_cycle", "running", 250))
        c.wait_prop(MIRROR, "MIRROR_STATUS", lambda p: p["values"]["RUNNING"] == "Ok", "running lamp on")
        self.assertEqual(c.switch(MIRROR, "PATTERN_CYCLE", "STOP")["state"], "Ok")
        self.assertEqual(self.state()["run_state"], "stopped")
        c.wait_prop(MIRROR, "MIRROR_STATUS", lambda p: p["values"]["RUNNING"] == "Idle", "running lamp off")

        self.assertEqual(c.switch(MIRROR, "GROUP_PRESET", "ONE_TO_ONE")["state"], "Ok")
        before = self.state()["voltages"]
        answer = c.number(MIRROR, "ZERNIKE_COEFFS", {"Z_DEFOCUS": 40, "Z_TILT_X": -20})
        self.assertEqual(answer["state"], "Ok", c.messages[-3:])
        state = self.state()
        self.assertEqual(state["zernike"]["coefficients"][:3], [-20, 0, 40])
        self.assertNotEqual(state["voltages"], before)
        self.assertEqual(state["codes"], self.expected_codes(state))

        answer = c.number(MIRROR, "WAVEFORM_SETTINGS", {"FREQUENCY": 12.5, "VOLTS": 30, "GROUP": 2})
        self.assertEqual(answer["state"], "Ok", c.messages[-3:])
        self.assertEqual(c.switch(MIRROR, "WAVEFORM_SHAPE", "SQUARE")["state"], "Ok")
        waveform = self.state()["waveform"]
        self.assertEqual((waveform["shape"], waveform["frequency"], waveform["volts"], waveform["group"]),
                         ("square", 12.5, 30, 2))
        answer = c.number(MIRROR, "WAVEFORM_SETTINGS", {"FREQUENCY": 5000})
        self.assertEqual(answer["state"], "Alert")
        self.assertEqual(self.state()["waveform"]["frequency"], 12.5)
        answer = c.number(MIRROR, "PULSE_LOOP_SETTINGS", {"TIME_MS": 40, "VOLTS": 20})
        self.assertEqual(answer["state"], "Ok", c.messages[-3:])
        self.assertEqual(c.switch(MIRROR, "PULSE_LOOP_SKIP", "SKIP_ON")["state"], "Ok")
        pulse = self.state()["pulse_loop"]
        self.assertEqual((pulse["time_ms"], pulse["volts"], pulse["skip"]), (40, 20, True))

        self.assertEqual(c.switch(MIRROR, "RUN_MODE", "WAVEFORM")["state"], "Ok")
        self.assertEqual(c.switch(MIRROR, "RUN_STATE", "RUNNING")["state"], "Ok")
        self.assertEqual(self.state()["run_state"], "running")
        self.assertEqual(c.switch(MIRROR, "RUN_STATE", "STOPPED")["state"], "Ok")
        state = self.state()
        self.assertEqual((state["run_mode"], state["run_state"]), ("waveform", "stopped"))

    def test_4_a_chained_server_reaches_the_same_mirror(self):
        _, port, _ = self.bench.server(f"{MIRROR}@127.0.0.1:{self.port}")
        remote = IndiClient(port)
        self.addCleanup(remote.close)
        remote.wait_prop(MIRROR, "MIRROR_VOLTAGES", what="through the chain")
        count = len(remote.prop(MIRROR, "MIRROR_VOLTAGES")["values"])
        answer = remote.number(MIRROR, "MIRROR_VOLTAGES", {f"ACT_{count}": 17})
        self.assertEqual(answer["state"], "Ok")
        self.assertEqual(self.state()["voltages"][count - 1], 17)
        answer = remote.number(MIRROR, "MIRROR_VOLTAGES", {f"ACT_{count}": 5000})
        self.assertEqual(answer["state"], "Alert")
        self.assertEqual(self.state()["voltages"][count - 1], 17)

    def test_5_an_exposure_arrives_as_a_fits_image_of_the_frame_size(self):
        c = self.client
        c.send(f'<enableBLOB device="{CAMERA}">Also</enableBLOB>')
        prop = c.switch(CAMERA, "CONNECTION", "CONNECT")
        self.assertEqual(prop["values"]["CONNECT"], "On", c.messages[-3:])
        self.assertTrue(any("ORVANTA Device Attach" in t for d, t in c.messages if d == CAMERA), c.messages)
        c.wait_prop(CAMERA, "CCD_FRAME", what="defined")
        answer = c.number(CAMERA, "CCD_FRAME", {"X": 0, "Y": 0, "WIDTH": 100, "HEIGHT": 30})
        self.assertEqual(answer["state"], "Ok")
        answer = c.number(CAMERA, "CCD_FRAME", {"X": 10, "Y": 0, "WIDTH": 100, "HEIGHT": 30})
        self.assertEqual(answer["state"], "Alert")
        self.assertIn("corner (0, 0)", " ".join(t for d, t in c.messages[-3:]))
        c.number(CAMERA, "CCD_FRAME", {"X": 0, "Y": 0, "WIDTH": 100, "HEIGHT": 30})

        for exposure in range(2):
            with self.subTest(exposure=exposure):
                c._new("Number", CAMERA, "CCD_EXPOSURE", {"CCD_EXPOSURE_VALUE": 0.01})
                key, form, size, data = c.blobs.get(timeout=WAIT)
                self.assertEqual((key, form), ((CAMERA, "CCD1"), ".fits"))
                self.assertEqual(size, len(data))
                header, pixels = fits_image(data)
                self.assertEqual(header["SIMPLE"], "T")
                self.assertEqual((header["BITPIX"], header["NAXIS"], header["NAXIS1"], header["NAXIS2"]),
                                 ("8", "2", "100", "30"))
                pixels = pixels[:100 * 30]
                self.assertEqual(len(pixels), 3000)
                # The simulated camera's frames: a ramp of x + y from the frame's own first value.
                base = pixels[0]
                self.assertEqual(pixels, bytes((base + x + y) & 0xFF for y in range(30) for x in range(100)))

    def test_6_stopping_the_server_ends_the_drivers_and_the_zolt_they_started(self):
        pid = started_pid(self.client)
        self.assertTrue(alive(pid))
        self.bench.stop(self.server)
        # Drivers and zolt run in the server's process group: all of them end.
        deadline = time.monotonic() + WAIT
        while group_members(self.server.pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(group_members(self.server.pid), [])
        self.assertFalse(alive(pid), "the zolt that indi_zolt started still runs")
        self.assertFalse(os.path.exists(self.bench.socket))


class AlreadyRunningZolt(unittest.TestCase):
    """A zolt that runs before the driver connects is used, and left running when the driver ends."""

    def test_the_driver_uses_it_and_leaves_it_running(self):
        bench = Bench()
        self.addCleanup(bench.close)
        zolt = subprocess.Popen([ZOLT, "--headless"], cwd=bench.env["ZOLT_WORKDIR"], env=bench.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (zolt.poll() is None and zolt.kill(), zolt.wait(), zolt.stdout.close()))
        self.assertTrue(zolt.stdout.readline().startswith("ZOLT without a window"))
        server, port, _ = bench.server(INDI_ZOLT)
        client = IndiClient(port)
        self.addCleanup(client.close)
        client.wait_prop(MIRROR, "CONNECTION", what="defined")
        self.assertEqual(client.switch(MIRROR, "CONNECTION", "CONNECT")["values"]["CONNECT"], "On")
        texts = [t for d, t in client.messages if d == MIRROR]
        self.assertTrue(any("Connected to the running zolt" in t for t in texts), texts)
        self.assertIsNone(started_pid(client))
        bench.stop(server)
        self.assertIsNone(zolt.poll())
        self.assertTrue(zolt_request(bench.socket, {"cmd": "state"})["ok"])
        zolt.send_signal(signal.SIGTERM)
        self.assertEqual(zolt.wait(WAIT), 0)


class LargeMirror(unittest.TestCase):
    """A 1000-actuator mirror: its vector of voltages is larger than one 64 KiB message of libindi."""

    def test_a_thousand_voltages_round_trip(self):
        devices = types.SimpleNamespace(**runpy.run_path(
            os.path.join(SOURCE, "bench", "remote", "bench_remote_round_trip.py"), run_name="bench_remote_round_trip"))
        bench = Bench()
        self.addCleanup(bench.close)
        devices.write_devices(os.path.join(bench.folder.name, "devices"))
        _, port, _ = bench.server(INDI_ZOLT)
        client = IndiClient(port)
        self.addCleanup(client.close)
        client.wait_prop(MIRROR, "CONNECTION", what="defined")
        self.assertEqual(client.switch(MIRROR, "CONNECTION", "CONNECT")["values"]["CONNECT"], "On")
        client.wait_prop(MIRROR, "MIRROR_SELECT", what="defined")
        for prop, file in (("MIRROR_SELECT", devices.MIRROR_FILE), ("DRIVER_SELECT", devices.DRIVER_FILE)):
            answer = client.switch(MIRROR, prop, file.rsplit(".", 1)[0])
            self.assertEqual(answer["state"], "Ok", client.messages[-3:])
        client.wait_prop(MIRROR, "MIRROR_VOLTAGES", lambda p: len(p["values"]) == 1000, "with 1000 actuators")
        volts = [(7 * i) % 301 for i in range(1000)]
        answer = client.number(MIRROR, "MIRROR_VOLTAGES", {f"ACT_{i + 1}": v for i, v in enumerate(volts)})
        self.assertEqual(answer["state"], "Ok", client.messages[-3:])
        self.assertEqual([answer["values"][f"ACT_{i + 1}"] for i in range(1000)], volts)
        self.assertEqual(zolt_request(bench.socket, {"cmd": "state"})["voltages"], volts)


class SimulatedBench(unittest.TestCase):
    """With a bench section in panx.ini the camera's frames are what the simulated bench renders."""

    def test_the_frames_are_spots_not_the_ramp(self):
        width = height = 128
        for image in ("psf", "shack-hartmann"):
            with self.subTest(image=image):
                bench = Bench(panx_paths="HEX File={sim}/orvanta-sim.hex\nFC File={sim}/fc.cfg\n"
                              f"[Bench]\nImage={image}\nPhotonsPerMs=20000\n")
                self.addCleanup(bench.close)
                _, port, _ = bench.server(INDI_CCD)
                client = IndiClient(port)
                self.addCleanup(client.close)
                client.wait_prop(CAMERA, "CONNECTION", what="defined")
                key, form, size, data = expose(client, width, height)
                self.assertEqual((key, form, size), ((CAMERA, "CCD1"), ".fits", len(data)))
                header, pixels = fits_image(data)
                self.assertEqual((header["NAXIS1"], header["NAXIS2"]), (str(width), str(height)))
                pixels = pixels[:width * height]
                ramp = bytes((pixels[0] + x + y) & 0xFF for y in range(height) for x in range(width))
                self.assertNotEqual(pixels, ramp)
                # A few bright pixels on a dark field.
                brightest = max(pixels)
                bright = sum(p > brightest // 2 for p in pixels)
                dark = sum(p <= 5 for p in pixels)
                self.assertGreater(brightest, 50)
                self.assertTrue(0 < bright < 0.05 * len(pixels), bright)
                self.assertGreater(dark, 0.8 * len(pixels))


class CameraErrors(unittest.TestCase):
    """The library's error texts reach the client as INDI messages."""

    def test_a_failed_activation_shows_the_library_text(self):
        bench = Bench(panx_paths="HEX File={sim}/orvanta-sim.hex\n")  # no "FC File"
        self.addCleanup(bench.close)
        _, port, _ = bench.server(INDI_CCD)
        client = IndiClient(port)
        self.addCleanup(client.close)
        client.wait_prop(CAMERA, "CONNECTION", what="defined")
        answer = client.switch(CAMERA, "CONNECTION", "CONNECT")
        self.assertEqual(answer["values"]["CONNECT"], "Off")
        texts = [t for d, t in client.messages if d == CAMERA]
        failure = [t for t in texts if "ActivateFC" in t]
        self.assertTrue(failure, texts)
        reason = failure[0].split("failed: ", 1)[1]
        self.assertTrue(reason.startswith("ERROR: ORVANTA"), failure[0])


if __name__ == "__main__":
    unittest.main()
