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
import time
import unittest

PROGRAM, STARTUP_HOST, SOURCE = (os.path.abspath(a) for a in sys.argv[1:4])
del sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "python"))

import zolt_client  # noqa: E402
from zolt_client import Mirror, ZoltError  # noqa: E402

DEMO_RUN = os.path.join(SOURCE, "demo", "run")
DEVICES = os.path.join(SOURCE, "demo", "devices")


class Zolt:
    """One zolt --headless process with its own runtime folder."""

    def __init__(self, runtime=None, program=PROGRAM, arguments=("--headless",)):
        self._folder = None
        if runtime is None:
            self._folder = tempfile.TemporaryDirectory()
            runtime = self._folder.name
        self.runtime = runtime
        self.socket = os.path.join(runtime, "zolt.sock")
        self.stderr = tempfile.TemporaryFile(mode="w+")
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
        self.process = subprocess.Popen([program, *arguments], cwd=DEMO_RUN, env=env,
                                        stdout=subprocess.PIPE, stderr=self.stderr, text=True)

    def wait_ready(self, timeout=30):
        """True once the program says where scripts connect; False when it ended instead."""
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        line = self.process.stdout.readline() if ready else ""
        return line.startswith("ZOLT without a window")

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


class Lifecycle(unittest.TestCase):
    def start(self, runtime=None, program=PROGRAM, arguments=("--headless",)):
        zolt = Zolt(runtime, program, arguments)
        self.addCleanup(zolt.close)
        return zolt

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
