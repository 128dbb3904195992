#!/usr/bin/env python3
"""check_install: installs the build into a temporary prefix with cmake --install and uses the
installed tree as a user and a client program would: files, exports, pkg-config, a client built
against the installed header, panx-capture, and the zolt launcher with a fresh HOME.

Usage: check_install.py --build DIR --source DIR --libdir LIBDIR --cc COMPILER"""
import argparse
import filecmp
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
PREFIX = None  # the temporary install prefix
WORK = None  # scratch space beside it

CAMERA_IDS = ("1388", "0001")


def run(cmd, env=None, cwd=None, timeout=60):
    return subprocess.run(cmd, env=env, cwd=cwd, capture_output=True, text=True, timeout=timeout)


def clean_env(home, **extra):
    """What a new user's session has: no LD_LIBRARY_PATH, no XDG variables, no build-tree paths."""
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8"}
    env.update(extra)
    return env


def fresh_home(name):
    home = os.path.join(WORK, name)
    os.makedirs(home)
    return home


def runtime_dir(name):
    path = os.path.join(WORK, name)
    os.makedirs(path, mode=0o700)
    return path


def header_functions():
    """The function names declared in the source tree's panx.h."""
    with open(os.path.join(ARGS.source, "camera", "include", "panx.h")) as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"^\s*#[^\n]*", " ", text, flags=re.M)
    return set(re.findall(r"\b([A-Za-z_]\w*)\s*\([^;{}]*\)\s*;", text))


def elf_dynamic(path):
    return run(["readelf", "-d", path]).stdout


def headless_replies(zolt, env, requests):
    """Starts zolt --headless through the launcher zolt from the root folder, sends the request
    lines over its script socket one by one and ends it with SIGTERM. Returns (replies, stderr,
    exit code); no replies when it did not start."""
    proc = subprocess.Popen([zolt, "--headless"], env=env, cwd="/", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    try:
        line = proc.stdout.readline()
        if "ZOLT without a window; scripts connect to" not in line:
            proc.kill()
            _, err = proc.communicate(timeout=20)
            return [], line + err, proc.returncode
        replies = []
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(20)
            s.connect(line.rsplit(" ", 1)[1].strip())
            lines = s.makefile()
            for request in requests:
                s.sendall(json.dumps(request).encode() + b"\n")
                replies.append(json.loads(lines.readline()))
        proc.send_signal(signal.SIGTERM)
        _, err = proc.communicate(timeout=20)
        return replies, err, proc.returncode
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def start_headless(zolt, env):
    """headless_replies for the mirror list. Returns (mirror files, stderr, exit code)."""
    replies, err, returncode = headless_replies(zolt, env, [{"cmd": "list_mirrors"}])
    return ([m["file"] for m in replies[0]["mirrors"]] if replies else []), err, returncode


class InstalledTree(unittest.TestCase):
    def test_files_are_in_place(self):
        lib = ARGS.libdir
        executables = ["bin/zolt", "bin/panx-capture", "libexec/zolt/zolt"]
        files = executables + [
            f"{lib}/libpanx.so.1.0.0", "include/panx.h", f"{lib}/pkgconfig/panx.pc",
            "share/panx/panx-simulated.ini",
            "share/zolt/examples/VERSION", "share/zolt/examples/run/ZOLT.ini",
            "share/zolt/examples/run/ZOLT-hardware.ini",
            "share/zolt/examples/run/patterns/Demo_H19.pat",
            "share/applications/zolt.desktop", "share/icons/hicolor/scalable/apps/zolt.svg",
            "share/doc/zolt/README.md", "share/doc/zolt/docs/zolt-demo.png",
            "share/man/man1/zolt.1.gz", "share/man/man1/panx-capture.1.gz",
            "lib/udev/rules.d/70-zolt-mirror-driver.rules", "lib/udev/rules.d/70-orvanta.rules",
        ]
        files += [f"share/zolt/examples/run/{lamp}" for lamp in ("RedLedOn.bmp", "GreenLedOn.bmp", "YellowLedOn.bmp")]
        files += [f"share/zolt/examples/devices/{name}" for name in os.listdir(os.path.join(ARGS.source, "demo", "devices"))]
        files += [f"share/panx/simulated/{name}" for name in os.listdir(os.path.join(ARGS.source, "camera", "sim"))
                  if not name.endswith(".in")]
        for rel in files:
            with self.subTest(rel):
                self.assertTrue(os.path.isfile(os.path.join(PREFIX, rel)), rel)
        for rel in executables:
            with self.subTest(rel):
                self.assertTrue(os.stat(os.path.join(PREFIX, rel)).st_mode & stat.S_IXOTH, rel)
        # The soname chain a client links against and loads.
        self.assertEqual(os.readlink(os.path.join(PREFIX, lib, "libpanx.so")), "libpanx.so.1")
        self.assertEqual(os.readlink(os.path.join(PREFIX, lib, "libpanx.so.1")), "libpanx.so.1.0.0")
        self.assertIn("Library soname: [libpanx.so.1]", elf_dynamic(os.path.join(PREFIX, lib, "libpanx.so.1.0.0")))

    def test_nothing_points_into_the_build(self):
        build, source = os.path.realpath(ARGS.build), os.path.realpath(ARGS.source)
        for folder, _, names in os.walk(PREFIX):
            for name in names:
                path = os.path.join(folder, name)
                if os.path.islink(path):
                    continue
                with open(path, "rb") as f:
                    head = f.read(4)
                if head == b"\x7fELF":
                    # Debug information names source files; only the search paths matter.
                    found = [line for line in elf_dynamic(path).splitlines() if "PATH" in line]
                else:
                    with open(path, "rb") as f:
                        data = f.read().decode("latin-1")
                    found = [w for w in (build, source) if w in data]
                with self.subTest(os.path.relpath(path, PREFIX)):
                    self.assertFalse([line for line in found if build in line or source in line], found)
        self.assertIn("Library runpath: [$ORIGIN/../" + ARGS.libdir + "]",
                      elf_dynamic(os.path.join(PREFIX, "bin", "panx-capture")))

    def test_library_exports_exactly_the_header_functions(self):
        nm = run(["nm", "-D", "--defined-only", os.path.join(PREFIX, ARGS.libdir, "libpanx.so")])
        self.assertEqual(nm.returncode, 0, nm.stderr)
        exported = {}
        for line in nm.stdout.splitlines():
            _, kind, name = line.split()
            if kind == "A":  # the version node PANX_1
                continue
            exported[name.split("@")[0]] = kind
        functions = header_functions()
        self.assertGreater(len(functions), 30)
        self.assertEqual(set(exported), functions)
        self.assertEqual({k for k in exported.values()}, {"T"})

    def test_udev_rules_give_plugdev_the_devices(self):
        with open(os.path.join(ARGS.source, "src", "platform", "HardwareSettings.h")) as f:
            text = f.read()
        vendor = re.search(r"VendorID = 0x([0-9A-Fa-f]{4});", text).group(1).lower()
        product = re.search(r"ProductID = 0x([0-9A-Fa-f]{4});", text).group(1).lower()
        rules = os.path.join(PREFIX, "lib", "udev", "rules.d")
        for name, ids in (("70-zolt-mirror-driver.rules", (vendor, product)), ("70-orvanta.rules", CAMERA_IDS)):
            with self.subTest(name), open(os.path.join(rules, name)) as f:
                lines = [line for line in f.read().splitlines() if line.strip() and not line.startswith("#")]
                self.assertEqual(len(lines), 1, lines)
                rule = lines[0]
                self.assertIn(f'ATTR{{idVendor}}=="{ids[0]}", ATTR{{idProduct}}=="{ids[1]}"', rule)
                self.assertIn('MODE="0660", GROUP="plugdev"', rule)
                self.assertNotIn("uaccess", rule)


class Client(unittest.TestCase):
    """A client of libpanx, from pkg-config to a frame from the simulated camera."""

    def setUp(self):
        self.home = fresh_home(self.id().rsplit(".", 1)[-1])
        # What the README tells a user: copy the installed simulator settings into place.
        os.makedirs(os.path.join(self.home, ".config", "panx"))
        shutil.copy(os.path.join(PREFIX, "share", "panx", "panx-simulated.ini"),
                    os.path.join(self.home, ".config", "panx", "panx.ini"))
        self.env = clean_env(self.home, PKG_CONFIG_PATH=os.path.join(PREFIX, ARGS.libdir, "pkgconfig"))

    def pkg_config(self, *args):
        result = run(["pkg-config", *args, "panx"], env=self.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.split()

    def test_pkg_config_finds_the_installed_tree(self):
        self.assertEqual(self.pkg_config("--modversion"), ["1.0.0"])
        include = [flag[2:] for flag in self.pkg_config("--cflags") if flag.startswith("-I")]
        libdir = [flag[2:] for flag in self.pkg_config("--libs") if flag.startswith("-L")]
        self.assertEqual([os.path.realpath(p) for p in include], [os.path.realpath(os.path.join(PREFIX, "include"))])
        self.assertEqual([os.path.realpath(p) for p in libdir],
                         [os.path.realpath(os.path.join(PREFIX, ARGS.libdir))])

    def test_client_builds_links_and_captures(self):
        program = os.path.join(self.home, "client")
        # A client outside the system folders records where its library is, as any such client does.
        libdir = self.pkg_config("--variable=libdir")[0]
        build = run([ARGS.cc, "-Wall", "-Werror", "-o", program, os.path.join(os.path.dirname(__file__), "client.c"),
                     *self.pkg_config("--cflags"), *self.pkg_config("--libs"), f"-Wl,-rpath,{libdir}"], env=self.env)
        self.assertEqual(build.returncode, 0, build.stderr)
        result = run([program], env=self.env, cwd=self.home)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "captured\n")

    def test_panx_capture_runs_from_the_installed_paths(self):
        result = run([os.path.join(PREFIX, "bin", "panx-capture"), "-n", "2", "-W", "64", "-H", "16", "-o", "shot"],
                     env=self.env, cwd=self.home)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("ORVANTA Device Attach Vendor ID 1388 Product ID 1", result.stdout)
        for n in range(2):
            with open(os.path.join(self.home, f"shot{n:04d}.pgm"), "rb") as f:
                self.assertTrue(f.read().startswith(b"P5\n64 16\n255\n"))

    def test_panx_capture_points_at_a_missing_firmware_file(self):
        ini = os.path.join(self.home, ".config", "panx", "panx.ini")
        with open(ini) as f:
            text = f.read()
        with open(ini, "w") as f:
            f.write(re.sub(r"HEX File=.*", "HEX File=/nonexistent/orvanta-sim.hex", text))
        result = run([os.path.join(PREFIX, "bin", "panx-capture"), "-o", "shot"], env=self.env, cwd=self.home)
        self.assertEqual(result.returncode, 1)
        self.assertIn("ERROR: ORVANTA Firmware Download Failed!", result.stderr)
        self.assertIn('panx.ini [Paths] "HEX File"', result.stderr)


class Launcher(unittest.TestCase):
    """The zolt command as a new user starts it: from any folder, with a fresh HOME."""

    def start(self, env):
        mirrors, err, returncode = start_headless(os.path.join(PREFIX, "bin", "zolt"), env)
        self.assertEqual(returncode, 0, err)
        self.assertNotIn("Parallel output is unavailable", err)  # the working folder's simulated ZOLT.ini
        return mirrors, err

    def examples(self, *rel):
        return os.path.join(PREFIX, "share", "zolt", "examples", *rel)

    def test_working_folder_by_environment(self):
        cases = [  # (name, extra environment, working folder relative to HOME)
            ("default", {}, ".local/share/zolt"),
            ("xdg", {"XDG_DATA_HOME": "@HOME/data"}, "data/zolt"),
            ("relative_xdg_ignored", {"XDG_DATA_HOME": "data"}, ".local/share/zolt"),
        ]
        for name, extra, folder in cases:
            with self.subTest(name):
                home = fresh_home("launch_" + name)
                env = clean_env(home, XDG_RUNTIME_DIR=runtime_dir("rt_" + name), QT_QPA_PLATFORM="offscreen",
                                **{k: v.replace("@HOME", home) for k, v in extra.items()})
                mirrors, _ = self.start(env)
                base = os.path.join(home, folder)
                self.assertIn("MMDM_37ch_15mm.ini", mirrors)
                self.assertEqual(filecmp.dircmp(self.examples("devices"), os.path.join(base, "devices")).diff_files, [])
                self.assertEqual(sorted(os.listdir(os.path.join(base, "run"))), sorted(os.listdir(self.examples("run"))))

    def test_a_new_user_saves_and_loads_patterns(self):
        home = fresh_home("launch_patterns")
        env = clean_env(home, XDG_RUNTIME_DIR=runtime_dir("rt_patterns"), QT_QPA_PLATFORM="offscreen")
        patterns = os.path.join(home, ".local", "share", "zolt", "run", "patterns")
        requests = [{"cmd": "load_mirror", "file": "MMDM_19ch_15mm.ini"},
                    {"cmd": "load_driver", "file": "USB_DI_20ch_8bit.ini"},
                    {"cmd": "load_pattern", "file": "Demo_H19.pat"},
                    {"cmd": "save_pattern", "file": "MyShape.pat"}]
        replies, err, returncode = headless_replies(os.path.join(PREFIX, "bin", "zolt"), env, requests)
        self.assertEqual(returncode, 0, err)
        for request, reply in zip(requests, replies):
            with self.subTest(request["cmd"]):
                self.assertTrue(reply.get("ok"), reply)
        self.assertEqual(len(replies), len(requests))
        self.assertEqual(replies[2]["patterns"]["count"], 3)
        self.assertTrue(os.path.isfile(os.path.join(patterns, "MyShape.pat")))

        # A working folder without its pattern folder (made by an older installation) gets it back.
        shutil.rmtree(patterns)
        self.start(env)
        self.assertTrue(filecmp.cmp(self.examples("run", "patterns", "Demo_H19.pat"),
                                    os.path.join(patterns, "Demo_H19.pat"), False))

    def test_user_files_survive_and_new_examples_go_beside(self):
        home = fresh_home("launch_upgrade")
        env = clean_env(home, XDG_RUNTIME_DIR=runtime_dir("rt_upgrade"), QT_QPA_PLATFORM="offscreen")
        base = os.path.join(home, ".local", "share", "zolt")
        self.start(env)

        # The user edits the settings and a mirror, adds a mirror, loses a lamp.
        with open(os.path.join(base, "run", "ZOLT.ini"), "a") as f:
            f.write("; mine\n")
        mine = os.path.join(base, "devices", "MMDM_19ch_15mm.ini")
        with open(mine, "a") as f:
            f.write("; mine\n")
        shutil.copy(mine, os.path.join(base, "devices", "Mine.ini"))
        os.remove(os.path.join(base, "run", "RedLedOn.bmp"))
        mirrors, _ = self.start(env)
        self.assertIn("Mine.ini", mirrors)
        self.assertTrue(os.path.isfile(os.path.join(base, "run", "RedLedOn.bmp")))

        # A newer installation: its example set goes beside the user's, which stays as it was.
        version_file = self.examples("VERSION")
        with open(version_file) as f:
            installed = f.read()
        try:
            with open(version_file, "w") as f:
                f.write("99.0\n")
            _, err = self.start(env)
            self.start(env)  # told once, copied once
        finally:
            with open(version_file, "w") as f:
                f.write(installed)
        self.assertIn("examples of version 99.0", err)
        newer = os.path.join(base, "examples-99.0")
        self.assertEqual(filecmp.dircmp(self.examples("devices"), os.path.join(newer, "devices")).diff_files, [])
        self.assertTrue(filecmp.cmp(self.examples("run", "ZOLT.ini"), os.path.join(newer, "run", "ZOLT.ini"), False))
        for path in (os.path.join(base, "run", "ZOLT.ini"), mine):
            with open(path) as f:
                self.assertTrue(f.read().endswith("; mine\n"), path)
        self.assertEqual(sorted(n for n in os.listdir(base) if not n.startswith(".")), ["devices", "examples-99.0", "run"])


def main():
    global ARGS, PREFIX, WORK
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--libdir", required=True)
    parser.add_argument("--cc", required=True)
    ARGS, rest = parser.parse_known_args()
    # Short paths: panx.ini allows 79 characters per file path, and socket paths are short too.
    top = tempfile.mkdtemp(prefix="zolt-install-", dir="/tmp")
    try:
        PREFIX = os.path.join(top, "p")
        WORK = os.path.join(top, "w")
        os.makedirs(WORK)
        started = time.monotonic()
        install = run(["cmake", "--install", ARGS.build, "--prefix", PREFIX], timeout=120)
        if install.returncode != 0:
            print(install.stdout, install.stderr, file=sys.stderr)
            return 1
        print(f"installed in {time.monotonic() - started:.1f} s")
        result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
        return 0 if result.wasSuccessful() else 1
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
