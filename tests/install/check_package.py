#!/usr/bin/env python3
"""check_package: checks the Debian package that scripts/package builds: its control data and
contents, and, unpacked with dpkg -x, that panx-capture and the zolt launcher start from the
unpacked paths with a fresh HOME and no LD_LIBRARY_PATH. (A chroot with debootstrap is too slow
for the machines this runs on.)

Usage: check_package.py PACKAGE.deb"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from check_install import clean_env, run, start_headless

DEB = None
ROOT = None  # where dpkg -x unpacked the package
WORK = None


def control_field(info, name):
    for line in info.splitlines():
        if line.strip().startswith(name + ":"):
            return line.split(":", 1)[1].strip()
    return None


def multiarch():
    return run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).stdout.strip()


class Control(unittest.TestCase):
    def setUp(self):
        result = run(["dpkg-deb", "--info", DEB])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.info = result.stdout

    def test_fields(self):
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(control_field(self.info, "Package"), "zolt")
        self.assertEqual(control_field(self.info, "Architecture"), arch)
        self.assertTrue(control_field(self.info, "Version").startswith("6."))

    def test_depends_on_runtime_libraries_only(self):
        depends = [d.strip().split()[0] for d in control_field(self.info, "Depends").split(",")]
        for needed in ("libc6", "libqt6widgets6", "libqt6network6", "libusb-1.0-0", "libstdc++6"):
            self.assertIn(needed, depends)
        self.assertEqual([d for d in depends if d.endswith("-dev")], [])

    def test_maintainer_scripts(self):
        for script in ("postinst", "postrm"):
            with self.subTest(script):
                self.assertRegex(self.info, rf"\n\s+\d+ bytes,\s+\d+ lines\s+\*\s+{script}\s")


class Contents(unittest.TestCase):
    def test_everything_under_usr(self):
        listing = run(["dpkg-deb", "-c", DEB]).stdout.splitlines()
        paths = [line.split()[5] for line in listing]
        lib = "./usr/lib/" + multiarch()
        for path in ("./usr/bin/zolt", "./usr/bin/panx-capture", "./usr/libexec/zolt/zolt", "./usr/include/panx.h",
                     f"{lib}/libpanx.so.1.0.0", f"{lib}/pkgconfig/panx.pc",
                     "./usr/lib/udev/rules.d/70-zolt-mirror-driver.rules", "./usr/lib/udev/rules.d/70-orvanta.rules",
                     "./usr/share/applications/zolt.desktop", "./usr/share/zolt/examples/run/ZOLT.ini",
                     "./usr/share/zolt/examples/run/patterns/Demo_H19.pat"):
            with self.subTest(path):
                self.assertTrue(path in paths, path)
        self.assertEqual([p for p in paths if not (p.startswith("./usr/") or p in ("./", "./usr/"))], [])

    def test_installed_paths_name_usr(self):
        with open(os.path.join(ROOT, "usr/share/panx/panx-simulated.ini")) as f:
            self.assertIn("HEX File=/usr/share/panx/simulated/orvanta-sim.hex", f.read())
        with open(os.path.join(ROOT, "usr/lib", multiarch(), "pkgconfig/panx.pc")) as f:
            self.assertIn("prefix=/usr\n", f.read())


class Unpacked(unittest.TestCase):
    def test_panx_capture_starts(self):
        home = os.path.join(WORK, "capture")
        os.makedirs(os.path.join(home, ".config", "panx"))
        # The package's settings name /usr; here the simulator's files are where dpkg -x put them.
        with open(os.path.join(ROOT, "usr/share/panx/panx-simulated.ini")) as f:
            text = f.read().replace("=/usr/", f"={ROOT}/usr/")
        with open(os.path.join(home, ".config", "panx", "panx.ini"), "w") as f:
            f.write(text)
        result = run([os.path.join(ROOT, "usr/bin/panx-capture"), "-W", "64", "-H", "16", "-o", "shot"],
                     env=clean_env(home), cwd=home)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.isfile(os.path.join(home, "shot0000.pgm")))

    def test_zolt_starts_with_a_fresh_home(self):
        home = os.path.join(WORK, "zolt")
        runtime = os.path.join(WORK, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        mirrors, err, returncode = start_headless(os.path.join(ROOT, "usr/bin/zolt"),
                                                  clean_env(home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen"))
        self.assertEqual(returncode, 0, err)
        self.assertIn("MMDM_37ch_15mm.ini", mirrors)
        self.assertTrue(os.path.isfile(os.path.join(home, ".local/share/zolt/run/ZOLT.ini")))

    def test_maintainer_scripts_pass_without_udev(self):
        control = os.path.join(WORK, "control")
        self.assertEqual(run(["dpkg-deb", "-e", DEB, control]).returncode, 0)
        for script, action in (("postinst", "configure"), ("postrm", "remove"), ("postrm", "purge")):
            with self.subTest(f"{script} {action}"):
                result = run([os.path.join(control, script), action], env={"PATH": "/usr/bin:/bin"})
                self.assertEqual(result.returncode, 0, result.stderr)


def main():
    global DEB, ROOT, WORK
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    DEB = os.path.abspath(sys.argv[1])
    top = tempfile.mkdtemp(prefix="zolt-deb-", dir="/tmp")
    try:
        ROOT = os.path.join(top, "root")
        WORK = os.path.join(top, "work")
        os.makedirs(WORK)
        unpack = run(["dpkg", "-x", DEB, ROOT])
        if unpack.returncode != 0:
            print(unpack.stderr, file=sys.stderr)
            return 1
        result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]], exit=False).result
        return 0 if result.wasSuccessful() else 1
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
