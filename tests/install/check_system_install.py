#!/usr/bin/env python3
"""check_system_install: installs the Debian packages into this machine's root with apt, uses them
as a new user does (the desktop entry's command under Xvfb, zoltctl against zolt --headless, a C
client built with pkg-config, panx-capture's hint followed to the simulated camera, the INDI
drivers under indiserver), then purges them and checks that none of their files is left.
indi-zolt is checked when its .deb is among those given (it is built only with ZOLT_INDI).

It changes the system, so it runs only as root and only when asked: with CI=true (a disposable CI
machine) or ZOLT_PACKAGE_TEST=1. Otherwise it exits 77 (skipped).

Usage: check_system_install.py PACKAGE.deb ... [test names]"""
import os
import pwd
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

SKIPPED = 77
USER = "zolt-check"
PACKAGES = ("zolt", "libpanx1", "libpanx-dev", "panx-tools", "python3-zolt-client", "indi-zolt")
INDI = "indi-zolt"
DEBS = []
GIVEN = []  # the package names of DEBS
SOURCE = os.path.dirname(os.path.abspath(__file__))


def run(cmd, timeout=120, **kwargs):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, **kwargs)


def check(cmd, **kwargs):
    result = run(cmd, **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: exit {result.returncode}\n{result.stdout}{result.stderr}")
    return result


def installed(package):
    status = run(["dpkg-query", "-W", "-f=${Status}", package]).stdout
    return status.endswith(" installed") or "config-files" in status


def purge():
    present = [p for p in PACKAGES if installed(p)]
    if present:
        check(["apt-get", "purge", "-y", "-q", *present], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def package_paths():
    """Every path the packages hold, as absolute paths, directories with a trailing slash."""
    paths = set()
    for deb in DEBS:
        for line in check(["dpkg-deb", "-c", deb]).stdout.splitlines():
            path = line.split(None, 5)[5].split(" -> ")[0]
            paths.add(path[1:] if path.startswith("./") else path)
    paths.discard("/")
    return paths


class User:
    """A new login account: its home, a private runtime folder and the environment of its session."""

    def __init__(self):
        if self.exists():
            check(["userdel", "--remove", USER])
        check(["useradd", "--create-home", "--user-group", "--shell", "/bin/sh", USER])
        entry = pwd.getpwnam(USER)
        self.uid, self.gid, self.home = entry.pw_uid, entry.pw_gid, entry.pw_dir
        self.runtime = tempfile.mkdtemp(prefix="zolt-check-runtime-")
        os.chown(self.runtime, self.uid, self.gid)
        os.chmod(self.runtime, 0o700)
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "USER": USER, "LOGNAME": USER, "LANG": "C.UTF-8",
                    "XDG_RUNTIME_DIR": self.runtime}

    @staticmethod
    def exists():
        try:
            pwd.getpwnam(USER)
            return True
        except KeyError:
            return False

    def kwargs(self, **extra):
        return dict(user=self.uid, group=self.gid, extra_groups=[], cwd=self.home, env=dict(self.env, **extra))

    def run(self, cmd, timeout=120, **extra):
        return run(cmd, timeout=timeout, **self.kwargs(**extra))

    def popen(self, cmd, **extra):
        return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True,
                                **self.kwargs(**extra))

    def remove(self):
        shutil.rmtree(self.runtime, ignore_errors=True)
        if self.exists():
            run(["userdel", "--remove", USER])


def stop(proc):
    """Ends a process group started by User.popen; returns (exit code, stderr)."""
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGTERM)
    try:
        _, err = proc.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        _, err = proc.communicate()
    return proc.returncode, err


def user_processes(uid):
    """The processes of uid still running."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/status") as f:
                if re.search(rf"^Uid:\s+{uid}\s", f.read(), re.M):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


def wait_for(path, proc, seconds=60):
    """Waits until path exists, or the process ended, or the time-out passed."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and proc.poll() is None:
        if os.path.exists(path):
            return True
        time.sleep(0.2)
    return os.path.exists(path)


class Installed(unittest.TestCase):
    user = None

    @classmethod
    def setUpClass(cls):
        cls.user = User()

    @classmethod
    def tearDownClass(cls):
        cls.user.remove()

    def test_desktop_entry_starts_the_window_under_xvfb(self):
        with open("/usr/share/applications/zolt.desktop") as f:
            exec_line = re.search(r"^Exec=(.*)$", f.read(), re.M).group(1)
        command = [word for word in shlex.split(exec_line) if not re.fullmatch(r"%[fFuUdDnNickvm]", word)]
        proc = self.user.popen(["xvfb-run", "--auto-servernum", "--server-args=-screen 0 1280x1024x24", *command])
        try:
            socket_path = os.path.join(self.user.runtime, "zolt.sock")
            self.assertTrue(wait_for(socket_path, proc), "the window's script socket did not appear")
            state = self.user.run(["zoltctl", "state"])
            self.assertEqual(state.returncode, 0, state.stderr)
            self.assertRegex(state.stdout, r"^mirror: ")
            self.assertIsNone(proc.poll(), "the window ended")
        finally:
            _, err = stop(proc)
        self.assertNotIn("Could not load the Qt platform plugin", err)
        self.assertTrue(os.path.isfile(os.path.join(self.user.home, ".local/share/zolt/run/ZOLT.ini")))

    def test_zoltctl_drives_zolt_headless(self):
        proc = self.user.popen(["zolt", "--headless"])
        try:
            line = proc.stdout.readline()
            self.assertIn("ZOLT without a window; scripts connect to", line)
            for cmd in (["load-mirror", "MMDM_37ch_15mm.ini"], ["set-all", "20"]):
                result = self.user.run(["zoltctl", *cmd])
                self.assertEqual(result.returncode, 0, result.stderr)
            state = self.user.run(["zoltctl", "state"])
            self.assertEqual(state.returncode, 0, state.stderr)
            self.assertIn("(MMDM_37ch_15mm.ini), 37 actuators", state.stdout)
            self.assertIn("voltages:   " + " ".join(["20"] * 37), state.stdout)
        finally:
            returncode, err = stop(proc)
        self.assertEqual(returncode, 0, err)

    def test_python_finds_the_client(self):
        result = self.user.run(["python3", "-c", "import zolt_client; print(zolt_client.__file__)"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "/usr/lib/python3/dist-packages/zolt_client.py")
        # A root that runs the client leaves byte-compiled files, which the removal must take too.
        check(["/usr/bin/python3", "-c", "import zolt_client"], cwd="/", env={"PATH": "/usr/bin:/bin"})

    def test_manual_pages(self):
        for page in ("zolt", "panx-capture", "zoltctl", "indi_zolt", "indi_panx_ccd"):
            with self.subTest(page):
                if page.startswith("indi_") and INDI not in GIVEN:
                    self.skipTest(f"{INDI} not given")
                result = self.user.run(["man", "-w", page])
                self.assertEqual(result.stdout.strip(), f"/usr/share/man/man1/{page}.1.gz", result.stderr)

    def test_indi_drivers_under_indiserver(self):
        if INDI not in GIVEN:
            self.skipTest(f"{INDI} not given")
        for program in ("indi_zolt", "indi_panx_ccd"):
            self.assertEqual(shutil.which(program, path=self.user.env["PATH"]), f"/usr/bin/{program}")
        listed = {d.text: g.get("group") for g in ET.parse("/usr/share/indi/indi_zolt.xml").getroot()
                  for d in g.iter("driver")}
        self.assertEqual(listed, {"indi_zolt": "Adaptive Optics", "indi_panx_ccd": "CCDs"})
        self.drive_the_mirror_through_indiserver(ZOLT_WORKDIR=self.user.home)

    # Without ZOLT_WORKDIR the folder text is empty, which libindi keeps as a null pointer.
    def test_indi_zolt_starts_zolt_with_its_defaults(self):
        if INDI not in GIVEN:
            self.skipTest(f"{INDI} not given")
        self.drive_the_mirror_through_indiserver()

    def drive_the_mirror_through_indiserver(self, **extra):
        """Both drivers as indiserver finds them on the PATH; indi_zolt starts the installed zolt
        --headless, since none runs; a mirror chosen and voltages set through INDI reach zolt; the
        end of indiserver takes the drivers and that zolt with it."""
        indiserver = shutil.which("indiserver")
        if indiserver is None:
            self.skipTest("indiserver is not installed (indi-bin)")
        port = str(free_port())
        proc = self.user.popen([indiserver, "-p", port, "-r", "0", "-u",
                                os.path.join(self.user.runtime, "indiserver"), "indi_zolt", "indi_panx_ccd"], **extra)

        def prop(*names, seconds=10):
            return self.user.run(["indi_getprop", "-p", port, "-t", str(seconds), *names]).stdout

        def state():
            return self.user.run(["zoltctl", "state"]).stdout

        connect = "ZOLT Mirror.CONNECTION.CONNECT"
        try:  # indiserver is stopped below, before any failure is raised with its log
            self.assertTrue(wait_until(lambda: "Orvanta CCD.CONNECTION.CONNECT=" in prop(
                connect, "Orvanta CCD.CONNECTION.CONNECT", seconds=2) or proc.poll() is not None),
                "the drivers did not define their properties")
            self.assertIn(f"{connect}=Off", prop(connect))
            for setting in (f"{connect}=On", "ZOLT Mirror.MIRROR_SELECT.MMDM_37ch_15mm=On",
                            "ZOLT Mirror.MIRROR_SET_ALL.VOLTS=20"):
                self.assertEqual(self.user.run(["indi_setprop", "-p", port, setting]).returncode, 0, setting)
                if setting.startswith(connect):
                    # Until it is on, or the driver ended and its device is gone.
                    self.assertTrue(wait_until(lambda: f"{connect}=Off" not in prop(connect)))
                    self.assertIn(f"{connect}=On", prop(connect), "indi_zolt did not connect")
            self.assertTrue(wait_until(lambda: "voltages:   " + " ".join(["20"] * 37) in state()), state())
            self.assertIn("(MMDM_37ch_15mm.ini), 37 actuators", state())
            failure = None
        except Exception as e:  # a failed check or a tool that hung
            failure = e
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        stopped = wait_until(lambda: proc.poll() is not None and not user_processes(self.user.uid), 30)
        left = user_processes(self.user.uid)
        _, err = stop(proc)
        if failure:
            raise AssertionError(f"{failure}\nindiserver's log:\n{err}") from failure
        self.assertTrue(stopped, f"left running: {left}\n{err}")

    def test_camera_hint_then_simulated_capture_and_a_pkg_config_client(self):
        user_ini = os.path.join(self.user.home, ".config/panx/panx.ini")
        # Without a panx.ini the hint names the files looked for and the commands that try the
        # simulated device; they are followed as printed.
        hinted = self.user.run(["panx-capture", "-o", "none"])
        self.assertEqual(hinted.returncode, 1)
        lines = hinted.stderr.splitlines()
        self.assertEqual(lines[0], "panx-capture: OpenOrvanta failed: Checking Orvanta!")
        self.assertEqual(lines[1], f"panx-capture: no panx.ini found (looked for {user_ini} and /etc/panx/panx.ini), "
                                   "so the library looked for an Orvanta on USB")
        prefix = "panx-capture: to try the simulated device: "
        self.assertEqual(lines[2], f"{prefix}mkdir -p {os.path.dirname(user_ini)} && cp "
                                   f"/usr/share/panx/panx-simulated.ini {user_ini}")
        followed = self.user.run(["sh", "-c", lines[2][len(prefix):]])
        self.assertEqual(followed.returncode, 0, followed.stderr)
        captured = self.user.run(["panx-capture", "-W", "64", "-H", "16", "-o", "shot"])
        self.assertEqual(captured.returncode, 0, captured.stderr)
        self.assertTrue(os.path.isfile(os.path.join(self.user.home, "shot0000.pgm")))

        # A client built with pkg-config from libpanx-dev finds libpanx.so.1 without any search path.
        flags = self.user.run(["pkg-config", "--cflags", "--libs", "panx"])
        self.assertEqual(flags.returncode, 0, flags.stderr)
        program = os.path.join(self.user.home, "client")
        source = shutil.copy(os.path.join(SOURCE, "client.c"), self.user.home)
        os.chmod(source, 0o644)
        built = self.user.run(["cc", "-Wall", "-Werror", "-o", program, source, *flags.stdout.split()])
        self.assertEqual(built.returncode, 0, built.stderr)
        result = self.user.run([program])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "captured\n")


def main():
    if os.geteuid() != 0 or not (os.environ.get("CI") == "true" or os.environ.get("ZOLT_PACKAGE_TEST") == "1"):
        print("check_system_install: skipped (it installs into this machine's root: run as root with CI=true "
              "or ZOLT_PACKAGE_TEST=1)")
        return SKIPPED
    debs = [a for a in sys.argv[1:] if a.endswith(".deb")]
    if not debs:
        print(__doc__, file=sys.stderr)
        return 2
    DEBS.extend(os.path.abspath(deb) for deb in debs)
    GIVEN.extend(check(["dpkg-deb", "--field", deb, "Package"]).stdout.strip() for deb in DEBS)
    purge()
    paths = package_paths()
    before = {p for p in paths if os.path.lexists(p.rstrip("/"))}
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    check(["apt-get", "install", "-y", "-q", "--no-install-recommends", *DEBS], env=env, timeout=600)
    not_installed = [p for p in GIVEN if not installed(p)]
    if not_installed:
        print(f"check_system_install: not installed: {' '.join(not_installed)}", file=sys.stderr)
        return 1
    tests = [a for a in sys.argv[1:] if not a.endswith(".deb")]
    result = unittest.main(argv=[sys.argv[0], "-v", *tests], exit=False).result
    check(["apt-get", "purge", "-y", "-q", *GIVEN], env=env, timeout=600)
    left = sorted(p for p in paths - before if os.path.lexists(p.rstrip("/")))
    left += [d for d in ("/usr/lib/python3/dist-packages/__pycache__",) if
             any(n.startswith("zolt_client.") for n in (os.listdir(d) if os.path.isdir(d) else []))]
    still = [p for p in GIVEN if installed(p)]
    if left or still:
        print("check_system_install: after the purge, left:", *left, *still, sep="\n  ", file=sys.stderr)
        return 1
    print("check_system_install: purged, no file left")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
