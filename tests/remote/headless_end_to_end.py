#!/usr/bin/env python3
"""zolt --headless driven by the Python client, end to end on the simulated drivers.

    headless_end_to_end.py ZOLT_PROGRAM STARTUP_HOST SOURCE_DIR [unittest arguments]

The program runs in demo/run (ZOLT.ini selects the simulated drivers) with a private
XDG_RUNTIME_DIR, so its lock and socket never meet another copy's. The expected driver codes are
computed here from the description and map files, independently of the program.
"""

import json
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM, STARTUP_HOST, SOURCE = (os.path.abspath(a) for a in sys.argv[1:4])
del sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "python"))

import zolt_client  # noqa: E402
from zolt_client import Mirror, ZoltError  # noqa: E402

try:
    import numpy
except ImportError:  # the client then answers with lists
    numpy = None

DEMO_RUN = os.path.join(SOURCE, "demo", "run")
DEVICES = os.path.join(SOURCE, "demo", "devices")


class Zolt:
    """One zolt --headless process with its own runtime folder."""

    def __init__(self, runtime=None, program=PROGRAM, arguments=("--headless",), cwd=DEMO_RUN, env=None):
        self._folder = None
        if runtime is None:
            self._folder = tempfile.TemporaryDirectory()
            runtime = self._folder.name
        self.runtime = runtime
        self.socket = os.path.join(runtime, "zolt.sock")
        self.stderr = tempfile.TemporaryFile(mode="w+")
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen", **(env or {}))
        self.process = subprocess.Popen([program, *arguments], cwd=cwd, env=env,
                                        stdout=subprocess.PIPE, stderr=self.stderr, text=True)

    def wait_ready(self, timeout=30, first_line="ZOLT without a window"):
        """True once the program says where scripts connect (or, with a window started with
        --report-startup, that it painted); False when it ended instead."""
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        line = self.process.stdout.readline() if ready else ""
        return line.startswith(first_line)

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def stop(self, sig=signal.SIGTERM, timeout=20):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        code = self.process.wait(timeout)
        self.process.stdout.close()
        return code

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.stderr.close()
        if self._folder:
            self._folder.cleanup()


def read_ini(name):
    """Keys of a description file, lower case, first occurrence wins."""
    values = {}
    with open(os.path.join(DEVICES, name), encoding="latin-1") as f:
        for line in f:
            key, sep, value = line.partition("=")
            if sep and not line.startswith(";"):
                values.setdefault(key.strip().lower(), value.split(";")[0].strip())
    return values


def read_map(name):
    with open(os.path.join(DEVICES, name)) as f:
        return [int(line.split()[1]) for line in f if line.strip()]


def float32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def expected_codes(driver_file, map_file, voltages, limit):
    """The code every driver channel must hold: the map, the limit, the driver's scale."""
    driver = read_ini(driver_file)
    channels = int(driver["channelcount"])
    max_volts, max_code = int(driver["maxvoltage"]), int(driver["maxdigitalvalue"])
    per_volt = float32(max_code / max_volts)
    output_limit = min(limit, max_volts)
    cap = max_code if output_limit >= max_volts else min(max_code, int(output_limit * per_volt))
    codes = [0] * channels
    for index, channel in enumerate(read_map(map_file)):
        if 1 <= channel <= channels and index < len(voltages):
            codes[channel - 1] = min(int(min(voltages[index], output_limit) * per_volt), cap)
    return codes


def raw_exchange(path, lines, timeout=10):
    """Sends raw request lines and returns the reply lines (decoded), one per request line."""
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(timeout)
        s.connect(path)
        reader = s.makefile("rb")
        replies = []
        for line in lines:
            s.sendall(line + b"\n")
            replies.append(json.loads(reader.readline()))
        return replies


class EndToEnd(unittest.TestCase):
    """One program for every test of the class: a driver choice takes a second."""

    @classmethod
    def setUpClass(cls):
        cls.zolt = Zolt()
        if not cls.zolt.wait_ready():
            cls.zolt.close()
            raise RuntimeError("zolt --headless did not start: " + cls.zolt.errors())

    @classmethod
    def tearDownClass(cls):
        cls.zolt.close()

    def connect(self):
        mirror = Mirror.connect(self.zolt.socket)
        self.addCleanup(mirror.close)
        return mirror

    def load(self, mirror, mirror_file, driver_file):
        self.assertEqual(mirror.load_mirror(mirror_file), [])
        self.assertEqual(mirror.load_driver(driver_file), [])

    def test_voltages_reach_the_simulated_drivers_through_map_and_limit(self):
        setups = [
            ("MMDM_19ch_15mm.ini", "USB_DI_20ch_8bit.ini", "ActMapH19-UDI20.dat"),
            ("MMDM_37ch_15mm.ini", "Parallel_DI_40ch_8bit.ini", "ActMapH37-PDI40.dat"),
            ("Rect_32ch_10mm.ini", "Parallel_AX_64ch_12bit.ini", "ActMapR32-PAX64.dat"),
        ]
        mirror = self.connect()
        for mirror_file, driver_file, map_file in setups:
            with self.subTest(driver=driver_file):
                self.load(mirror, mirror_file, driver_file)
                state = mirror.state()
                count = state.mirror.actuators + state.mirror.extra_channels
                self.assertEqual(count, len(read_map(map_file)))
                # Above the driver's own maximum, so that both limits show.
                limit = state.driver.max_voltage + 20
                mirror.set_limit(limit)
                volts = [(i * 53 + 7) % (limit + 1) for i in range(count)]
                mirror.set_voltages(volts)
                state = mirror.state()
                self.assertEqual(state.voltages + state.extra_voltages, volts)
                self.assertEqual(state.codes, expected_codes(driver_file, map_file, volts, limit))

                # Some actuators by index: the others keep theirs.
                mirror.set_voltages({3: 120, count - 1: 1.4})
                volts[3], volts[count - 1] = 120, 1
                self.assertEqual(mirror.state().codes, expected_codes(driver_file, map_file, volts, limit))
                mirror.zero()
                self.assertEqual(set(mirror.state().codes), {0})

    def test_bad_requests_get_their_error_and_change_nothing(self):
        mirror = self.connect()
        self.load(mirror, "MMDM_19ch_15mm.ini", "USB_DI_20ch_8bit.ini")
        mirror.set_voltages({2: 30, 19: 12})
        before = mirror.request("state")
        cases = [
            (b"not json", "request is not JSON"),
            (b'{"cmd":"explode"}', 'unknown command "explode"'),
            (b'{"cmd":"set_voltages","volts":"high"}', '"volts" must be a list of voltages'),
            (b'{"cmd":"set_voltages","volts":[' + b",".join([b"1"] * 25) + b"]}",
             "expected 19 voltages (20 with the extra channels), got 25"),
            (b'{"cmd":"set_voltages","volts":{"3":221}}',
             "voltage 221 for actuator 3 is outside 0..220 V (the voltage limit)"),
            (b'{"cmd":"set_voltages","volts":{"3":NaN}}', "request is not JSON"),
            (b'{"cmd":"set_limit","volts":5000}', "voltage limit 5000 is outside 1..1000 V"),
        ]
        replies = raw_exchange(self.zolt.socket, [line for line, _ in cases])
        for (line, error), reply in zip(cases, replies):
            with self.subTest(line=line[:40]):
                self.assertFalse(reply["ok"])
                self.assertIn(error, reply["error"])
        self.assertEqual(mirror.request("state"), before)

        # The client refuses what JSON cannot carry before anything is sent.
        with self.assertRaises(ValueError):
            mirror.set_voltages([float("nan")] * 19)
        with self.assertRaises(ZoltError) as refused:
            mirror.set_voltages([1] * 25)
        self.assertIn("got 25", str(refused.exception))

        # A line over the documented size: the error, then the connection ends.
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(10)
            s.connect(self.zolt.socket)
            s.sendall(b'{"cmd":"zero","pad":"' + b"x" * 70000)
            reply = json.loads(s.makefile("rb").readline())
            self.assertEqual(reply["error"], "request longer than 65536 bytes; the connection is closed")
            # Closed with the rest of the line unread: an end of file or a reset.
            try:
                self.assertEqual(s.recv(1), b"")
            except ConnectionResetError:
                pass
        self.assertEqual(mirror.request("state"), before)

    def test_set_all_ends_zernike_control_as_it_does_with_a_window(self):
        # The windowed program gives the same voltages for the same requests (HeadlessWindowTest).
        mirror = self.connect()
        self.load(mirror, "MMDM_19ch_15mm.ini", "USB_DI_20ch_8bit.ini")
        mirror.group_preset("one_to_one")
        mirror.set_zernike({2: 40})
        mirror.set_all(10)
        mirror.set_zernike({2: 41})
        self.assertEqual(mirror.state().voltages[:5], [51, 49, 51, 51, 49])
        mirror.zero()

    def test_a_pattern_of_the_demo_set_reaches_the_driver(self):
        mirror = self.connect()
        self.load(mirror, "MMDM_19ch_15mm.ini", "USB_DI_20ch_8bit.ini")
        mirror.zero()
        patterns = mirror.load_pattern("Demo_H19.pat")
        self.assertEqual((patterns.count, patterns.current), (3, 1))
        mirror.set_limit(100)
        mirror.apply_pattern(2)
        ramp = [i * 13 for i in range(19)]
        state = mirror.state()
        self.assertEqual((state.voltages, state.patterns.current), (ramp, 2))
        self.assertEqual(state.codes,
                         expected_codes("USB_DI_20ch_8bit.ini", "ActMapH19-UDI20.dat", ramp + [0], 100))
        before = mirror.request("state")
        with self.assertRaises(ZoltError) as refused:
            mirror.load_pattern("../ZOLT.pat")
        self.assertIn("not a path", str(refused.exception))
        self.assertEqual(mirror.request("state"), before)
        mirror.cycle_patterns("stopped")
        self.assertEqual(set(mirror.state().voltages), {0})

    def test_a_client_that_floods_without_reading_blocks_nobody(self):
        # A stuck program would make this client's requests time out.
        mirror = Mirror.connect(self.zolt.socket, timeout=10)
        self.addCleanup(mirror.close)
        with socket.socket(socket.AF_UNIX) as flooder:
            flooder.connect(self.zolt.socket)
            flooder.setblocking(False)
            request = b'{"cmd":"state"}\n' * 1000
            # The program stops taking this client's requests once its unread replies reach the
            # bound; then the buffers between us stay full. A program that went on buffering
            # would keep taking requests as fast as it can answer them.
            deadline = time.monotonic() + 30
            still = 0
            while still < 10 and time.monotonic() < deadline:
                try:
                    flooder.send(request)
                    still = 0
                except BlockingIOError:
                    still += 1
                    time.sleep(0.1)
            self.assertEqual(still, 10, "the program kept taking requests whose replies nobody reads")
            mirror.list_drivers()
            self.assertTrue(mirror.state().mirror.name)

    def test_a_request_cut_off_by_a_disconnect_is_not_applied(self):
        mirror = self.connect()
        before = mirror.request("state")
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(self.zolt.socket)
            s.sendall(b'{"cmd":"set_limit","volts":7')
        time.sleep(0.2)
        self.assertEqual(mirror.request("state"), before)

    def test_several_clients_get_their_replies_in_order(self):
        clients = [socket.socket(socket.AF_UNIX) for _ in range(4)]
        for c in clients:
            self.addCleanup(c.close)
            c.settimeout(10)
            c.connect(self.zolt.socket)
        for n, c in enumerate(clients):
            c.sendall(b"".join(b'{"cmd":"list_mirrors","id":"%d-%d"}\n' % (n, i) for i in range(50)))
        for n, c in enumerate(clients):
            reader = c.makefile("rb")
            ids = [json.loads(reader.readline())["id"] for _ in range(50)]
            self.assertEqual(ids, ["%d-%d" % (n, i) for i in range(50)])

    def test_waveform_and_pulse_settings_reach_the_engine_and_the_period_comes_back(self):
        mirror = self.connect()
        self.load(mirror, "MMDM_19ch_15mm.ini", "USB_DI_20ch_8bit.ini")
        wave = mirror.set_waveform("square", 20, group=1, volts=100)
        self.assertEqual((wave.shape, wave.frequency, wave.group, wave.volts), ("square", 20.0, 1, 100))
        before = mirror.request("state")
        with self.assertRaises(ZoltError) as refused:
            mirror.set_waveform(frequency=5000)
        self.assertEqual(str(refused.exception), "frequency 5000 Hz is outside 0.1..1000 Hz")
        with self.assertRaises(ZoltError) as refused:
            mirror.set_pulse_loop(time_ms=0)
        self.assertIn("pulse time 0 is outside 1..", str(refused.exception))
        self.assertEqual(mirror.request("state"), before)

        periods = mirror.state().waveform.periods
        mirror.set_run_mode("waveform", "running")
        try:
            for _ in range(1000):
                wave = mirror.state().waveform
                if wave.periods >= periods + 2:
                    break
                time.sleep(0.01)
        finally:
            mirror.set_run_mode("waveform", "stopped")
        self.assertGreaterEqual(wave.periods, periods + 2)
        self.assertGreater(wave.measured_period, 0)

        pulse = mirror.set_pulse_loop(volts=60, time_ms=250, skip_group=2, skip=True, group=3)
        self.assertEqual(mirror.state().pulse_loop, pulse)
        self.assertEqual((pulse.volts, pulse.time_ms, pulse.skip_group, pulse.skip, pulse.group),
                         (60, 250, 2, True, 3))

    def test_a_client_that_shuts_down_its_writing_side_gets_every_reply(self):
        # As "printf ... | socat - UNIX-CONNECT:..." does once its input ends.
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(10)
            s.connect(self.zolt.socket)
            s.sendall(b"".join(b'{"cmd":"list_drivers","id":%d}\n' % i for i in range(100)))
            s.shutdown(socket.SHUT_WR)
            replies = s.makefile("rb").read().splitlines()
        self.assertEqual([json.loads(r)["id"] for r in replies], list(range(100)))
        self.assertTrue(all(json.loads(r)["ok"] for r in replies))

    def assertArrays(self, reply, **shapes):
        # numpy arrays (voltages whole numbers, the rest floats) when numpy imports, lists otherwise.
        for name, shape in shapes.items():
            value = getattr(reply, name)
            if numpy is None:
                self.assertIsInstance(value, list, name)
                self.assertEqual(len(value), shape[0], name)
                continue
            self.assertIsInstance(value, numpy.ndarray, name)
            self.assertEqual(value.shape, shape, name)
            kind = numpy.integer if "volts" in name else numpy.floating
            self.assertTrue(numpy.issubdtype(value.dtype, kind), (name, value.dtype))

    def test_the_predicted_surface_and_the_voltages_for_a_shape(self):
        mirror = self.connect()
        self.load(mirror, "MMDM_37ch_15mm.ini", "Parallel_DI_40ch_8bit.ini")
        mirror.zero()
        mirror.set_all(100)
        shown = mirror.surface(grid=True)
        self.assertEqual(shown.quantity, "surface")
        self.assertEqual(len(shown.terms_um), 12)
        self.assertEqual(list(shown.volts), [100] * 37)
        self.assertGreater(shown.pv_um, 0.1)
        self.assertEqual(len(shown.grid_um), len(shown.axis_mm))
        self.assertArrays(shown, terms_um=(12,), volts=(37,), axis_mm=(len(shown.axis_mm),),
                          grid_um=(len(shown.axis_mm), len(shown.axis_mm)))
        # Outside the round aperture: NaN in a numpy grid, None in lists.
        corner = shown.grid_um[0][0]
        self.assertTrue(numpy.isnan(corner) if numpy else corner is None, corner)
        given = mirror.surface([100] * 37, quantity="wavefront")
        self.assertAlmostEqual(given.pv_um, 2 * shown.pv_um, places=4)
        self.assertIsNone(given.grid_um)

        codes = mirror.state().codes
        found = mirror.find_voltages({2: -0.5})
        self.assertFalse(found.applied)
        self.assertEqual(mirror.state().codes, codes)
        self.assertLess(found.residual_rms_um, found.requested_rms_um)
        self.assertAlmostEqual(float(found.predicted.terms_um[2]), -0.5, delta=0.2)
        self.assertArrays(found, volts=(37,))
        self.assertArrays(found.predicted, terms_um=(12,))
        push = mirror.find_voltages([0, 0, 0.5])
        self.assertTrue(push.needs_push)
        self.assertEqual(len(push.bias_volts), 37)
        self.assertArrays(push, volts=(37,), bias_volts=(37,))
        applied = mirror.find_voltages([0, 0, 0.5], apply=True, bias=True)
        self.assertTrue(applied.applied and applied.from_bias)
        self.assertEqual(mirror.state().voltages, list(applied.volts))
        with self.assertRaises(ZoltError) as refused:
            mirror.surface([1, 2])
        self.assertEqual(str(refused.exception), "expected 37 voltages, one per actuator, got 2")

    def test_zoltctl(self):
        def zoltctl(*args):
            env = dict(os.environ, PYTHONPATH=os.path.join(SOURCE, "python"))
            return subprocess.run([sys.executable, "-m", "zolt_client", "--socket", self.zolt.socket, *args],
                                  env=env, capture_output=True, text=True, timeout=60)

        self.assertEqual(zoltctl("load-mirror", "Rect_32ch_10mm.ini").returncode, 0)
        self.assertEqual(zoltctl("load-driver", "Parallel_AX_64ch_12bit.ini").returncode, 0)
        self.assertEqual(zoltctl("zero").returncode, 0)
        self.assertEqual(zoltctl("set", "3=120", "7=80").returncode, 0)
        shown = zoltctl("state")
        self.assertEqual(shown.returncode, 0)
        self.assertIn("Rectangular-pad mirror, 32 ch", shown.stdout)
        self.assertIn("voltages:   0 0 0 120 0 0 0 80 ", shown.stdout)
        refused = zoltctl("set", "3=5000")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("zoltctl: voltage 5000 for actuator 3 is outside 0..200 V", refused.stderr)
        self.assertEqual(zoltctl("load-mirror", "nothing.ini").returncode, 1)
        self.assertEqual(zoltctl("set", "3").returncode, 2)
        refused = zoltctl("zernike", "300")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("zoltctl: coefficient 0 value 300 is outside -200..200", refused.stderr)
        shown = zoltctl("waveform", "--shape", "triangle", "--frequency", "2.5", "--volts", "40")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("waveform:   triangle, 2.50 Hz, group ", shown.stdout)
        shown = zoltctl("pulse-loop", "--time", "400", "--skip", "on")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("400 ms", shown.stdout)
        self.assertIn("pulse loop: ", zoltctl("state").stdout)
        shown = zoltctl("surface")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("surface over the whole aperture: PV ", shown.stdout)
        self.assertIn("Z4  defocus", shown.stdout)
        found = zoltctl("find-voltages", "2=-0.3")
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertIn("residual RMS ", found.stdout)
        self.assertEqual(zoltctl("find-voltages", "2").returncode, 2)
        refused = zoltctl("pulse-loop", "--time", "0")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("zoltctl: pulse time 0 is outside 1..2147483647 ms", refused.stderr)


class Lifecycle(unittest.TestCase):
    def start(self, runtime=None, program=PROGRAM, arguments=("--headless",), cwd=DEMO_RUN):
        zolt = Zolt(runtime, program, arguments, cwd)
        self.addCleanup(zolt.close)
        return zolt

    def test_the_window_ends_cleanly_on_sigterm_and_at_the_end_of_the_session(self):
        # The end of a login session sends SIGHUP right after SIGTERM.
        for signals in ((signal.SIGTERM,), (signal.SIGTERM, signal.SIGHUP), (signal.SIGHUP,)):
            with self.subTest(signals=[s.name for s in signals]):
                zolt = self.start(program=STARTUP_HOST, arguments=("--report-startup",))
                self.assertTrue(zolt.wait_ready(first_line="first paint after"), zolt.errors())
                with Mirror.connect(zolt.socket) as mirror:
                    mirror.load_mirror("Rect_32ch_10mm.ini")
                    mirror.load_driver("Parallel_AX_64ch_12bit.ini")
                    mirror.set_voltages({0: 50})
                    # Voltages are on the mirror when the signal comes.
                    self.assertNotEqual(mirror.state().codes[0], 0)
                for sig in signals:
                    zolt.process.send_signal(sig)
                self.assertEqual(zolt.process.wait(20), 0, zolt.errors())
                # Signals pending together are taken lowest number first: either may be named.
                self.assertTrue(any("ZOLT: ending on %s; every channel keeps the code it was last written"
                                    % sig.name in zolt.errors() for sig in signals), zolt.errors())
                self.assertFalse(os.path.exists(zolt.socket))

    def test_a_waveform_that_a_failing_usb_driver_stopped_is_told_and_shown_stopped(self):
        # The simulated device is unplugged at its first transfer 5 s after the start (the first
        # fault of seed 1), while the waveform writes; every later write finds it closed.
        zolt = Zolt(env={"ZOLT_SIMULATED_USB_FAULTS": "5000,1"})
        self.addCleanup(zolt.close)
        self.assertTrue(zolt.wait_ready(), zolt.errors())
        requests = [{"cmd": "load_mirror", "file": "MMDM_19ch_15mm.ini"},
                    {"cmd": "load_driver", "file": "USB_DI_20ch_8bit.ini"},
                    {"cmd": "set_waveform", "shape": "square", "frequency": 1, "group": 2, "volts": 72},
                    {"cmd": "set_run_mode", "mode": "waveform", "state": "running"}]
        replies = raw_exchange(zolt.socket, [json.dumps(r).encode() for r in requests])
        self.assertTrue(all(reply["ok"] for reply in replies), replies)
        deadline = time.monotonic() + 60
        state = {}
        while time.monotonic() < deadline:
            state = raw_exchange(zolt.socket, [b'{"cmd":"state"}'])[0]
            if state["run_state"] != "running":
                break
            time.sleep(0.2)
        self.assertEqual((state["run_mode"], state["run_state"]), ("waveform", "stopped"), zolt.errors())
        self.assertTrue(state["output_failing"])
        told = zolt.errors() + " ".join(state.get("messages") or [])
        self.assertIn("The USB driver did not accept a waveform write after 10 attempts, so the waveform "
                      "was stopped. Driver channels not written: 2.", told)

    def test_without_a_port_headless_still_says_why_parallel_output_is_unavailable(self):
        if os.path.exists("/dev/parport0"):
            self.skipTest("this PC has a parallel port")
        with tempfile.TemporaryDirectory() as run:
            zolt = self.start(cwd=run)
            self.assertTrue(zolt.wait_ready(), zolt.errors())
            self.assertEqual(zolt.stop(), 0, zolt.errors())
            self.assertEqual(zolt.errors().count("ZOLT -- Parallel Port: Parallel output is unavailable"), 1,
                             zolt.errors())

    def test_a_dialog_open_in_the_window_is_its_own_error_and_exit_code(self):
        # A stand-in for a window with a message box open: it answers as the endpoint does then.
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "zolt.sock")
            error = 'a dialog is open in the window ("ZOLT -- Exit"): close it, then send the request again'
            with socket.socket(socket.AF_UNIX) as server:
                server.bind(path)
                server.listen()
                server.settimeout(30)

                def answer_one():
                    connection, _ = server.accept()
                    with connection:
                        request = json.loads(connection.makefile("rb").readline())
                        reply = {"ok": False, "error": error, "dialog": "ZOLT -- Exit"}
                        if "id" in request:
                            reply["id"] = request["id"]
                        connection.sendall(json.dumps(reply).encode() + b"\n")

                for use in ("client", "zoltctl"):
                    with self.subTest(use=use):
                        server_thread = threading.Thread(target=answer_one)
                        server_thread.start()
                        if use == "client":
                            with Mirror.connect(path) as mirror:
                                with self.assertRaises(zolt_client.DialogOpenError) as raised:
                                    mirror.state()
                            self.assertEqual(raised.exception.dialog, "ZOLT -- Exit")
                            self.assertEqual(str(raised.exception), error)
                            self.assertIsInstance(raised.exception, ZoltError)
                        else:
                            env = dict(os.environ, PYTHONPATH=os.path.join(SOURCE, "python"))
                            done = subprocess.run([sys.executable, "-m", "zolt_client", "--socket", path, "state"],
                                                  env=env, capture_output=True, text=True, timeout=60)
                            self.assertEqual(done.returncode, 4, done.stderr)
                            self.assertIn("zoltctl: " + error, done.stderr)
                        server_thread.join()

    def test_sigterm_and_sigint_end_cleanly(self):
        for sig, name in ((signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT")):
            with self.subTest(signal=name):
                zolt = self.start()
                self.assertTrue(zolt.wait_ready(), zolt.errors())
                with Mirror.connect(zolt.socket) as mirror:
                    mirror.load_mirror("Rect_32ch_10mm.ini")
                    mirror.set_voltages({0: 50})
                self.assertEqual(zolt.stop(sig), 0, zolt.errors())
                self.assertIn("ending on %s; every channel keeps the code it was last written" % name,
                              zolt.errors())
                self.assertFalse(os.path.exists(zolt.socket))

    def test_a_signal_ends_a_queue_of_driver_choices_after_the_one_that_runs(self):
        zolt = self.start()
        self.assertTrue(zolt.wait_ready(), zolt.errors())
        drivers = ["USB_DI_20ch_8bit.ini", "USB_AX_80ch_12bit.ini"] * 3
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(30)
            s.connect(zolt.socket)
            s.sendall(b"".join(b'{"cmd":"load_driver","file":"%s"}\n' % d.encode() for d in drivers))
            reader = s.makefile("rb")
            self.assertTrue(json.loads(reader.readline())["ok"])
            self.assertEqual(zolt.stop(signal.SIGTERM, timeout=60), 0, zolt.errors())
            # The choice that ran when the signal came finishes; none after it begins, and each of
            # those is answered.
            rest = [json.loads(line) for line in reader.read().splitlines()]
        self.assertEqual(len(rest), len(drivers) - 1)
        refused = [r for r in rest if not r["ok"]]
        self.assertGreaterEqual(len(refused), len(drivers) - 2)
        for reply in refused:
            self.assertEqual(reply["error"], "ZOLT is ending; the request was not applied")

    def test_a_second_copy_is_refused_while_the_first_runs(self):
        first = self.start()
        self.assertTrue(first.wait_ready(), first.errors())
        for program, arguments in ((PROGRAM, ("--headless",)), (STARTUP_HOST, ("--quit-when-painted",))):
            with self.subTest(program=os.path.basename(program)):
                second = self.start(first.runtime, program, arguments)
                self.assertEqual(second.process.wait(30), 1)
                self.assertIn("ZOLT: ZOLT is already executing.", second.errors())
        with Mirror.connect(first.socket) as mirror:
            self.assertEqual(mirror.state().protocol, zolt_client.PROTOCOL_VERSION)

    def test_the_socket_of_a_killed_copy_is_replaced_but_a_live_one_is_not(self):
        killed = self.start()
        self.assertTrue(killed.wait_ready(), killed.errors())
        self.assertEqual(killed.stop(signal.SIGKILL), -signal.SIGKILL)
        self.assertTrue(os.path.exists(killed.socket))
        after = self.start(killed.runtime)
        self.assertTrue(after.wait_ready(), after.errors())
        with Mirror.connect(after.socket) as mirror:
            mirror.state()
        after.stop()

        # Another program listening at the path keeps it.
        with socket.socket(socket.AF_UNIX) as other:
            other.bind(killed.socket)
            other.listen()
            refused = self.start(killed.runtime)
            self.assertFalse(refused.wait_ready())
            self.assertEqual(refused.process.wait(30), 1)
            self.assertIn("another program is listening there; it is left alone", refused.errors())
            with socket.socket(socket.AF_UNIX) as probe:
                probe.connect(killed.socket)


if __name__ == "__main__":
    unittest.main()
