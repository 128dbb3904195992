#!/usr/bin/env python3
"""check_package: checks the Debian packages that scripts/package builds: their control data,
which files each holds, the binaries' hardening and the library's symbols file, and, unpacked
together with dpkg -x, that panx-capture, the zolt launcher and zoltctl start from the unpacked
paths with a fresh HOME. (Installing them into the system is check_system_install.py's job.)

indi-zolt, the INDI drivers, is built only where libindi-dev and libcfitsio-dev are installed
(ZOLT_INDI): without its .deb, its checks are skipped and say so.

Usage: check_package.py PACKAGE.deb ..."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from check_install import clean_env, headless_replies, run, start_headless

PACKAGES = ("zolt", "libpanx1", "libpanx-dev", "panx-tools", "python3-zolt-client", "indi-zolt")
INDI = "indi-zolt"
DEBS = {}  # package name -> .deb path
ROOT = None  # where dpkg -x unpacked all packages
WORK = None


def multiarch():
    return run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).stdout.strip()


def control(deb):
    """The control fields of a package, continuation lines joined."""
    text = run(["dpkg-deb", "--field", deb]).stdout
    fields = {}
    for name, value in re.findall(r"^(\S+):[ \t]*(.*(?:\n[ \t].*)*)", text, re.M):
        fields[name] = value
    return fields


def depends(deb, field="Depends"):
    return {d.strip().split()[0].split(":")[0]: d.strip() for d in control(deb).get(field, "").split(",") if d}


def built():
    """The packages given, in the order of PACKAGES."""
    return [p for p in PACKAGES if p in DEBS]


def contents(deb):
    return [line.split(None, 5)[5].split(" -> ")[0] for line in run(["dpkg-deb", "-c", deb]).stdout.splitlines()]


class Control(unittest.TestCase):
    def test_every_package_is_there_with_its_fields(self):
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        versions = set()
        for package in built():
            with self.subTest(package):
                fields = control(DEBS[package])
                self.assertEqual(fields["Package"], package)
                self.assertEqual(fields["Architecture"], "all" if package.startswith("python3-") else arch)
                self.assertEqual(fields["Source"], "zolt")
                self.assertRegex(fields["Version"], r"^6\.\d+\.\d+\.\d+-\d+$")
                self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^@<>]+@[^@<>]+>$")
                versions.add(fields["Version"])
        self.assertEqual(len(versions), 1, versions)

    def test_dependencies(self):
        version = control(DEBS["zolt"])["Version"]
        exact = f"(= {version})"
        cases = [  # (package, must depend on, of these the ones pinned to the exact version)
            ("zolt", ("libc6", "libqt6widgets6", "libqt6gui6", "libqt6core6", "libusb-1.0-0", "libstdc++6"), ()),
            ("libpanx1", ("libc6", "libusb-1.0-0", "libstdc++6"), ()),
            ("libpanx-dev", ("libpanx1",), ("libpanx1",)),
            ("panx-tools", ("libc6", "libpanx1"), ("libpanx1",)),
            ("python3-zolt-client", ("python3",), ()),
            # indi_zolt starts the zolt of the same version when none runs.
            (INDI, ("libc6", "libstdc++6", "libindidriver1", "libpanx1", "zolt"), ("libpanx1", "zolt")),
        ]
        for package, needed, pinned in cases:
            with self.subTest(package):
                if package not in DEBS:
                    self.skipTest(f"{package} not built")
                found = depends(DEBS[package])
                for name in needed:
                    self.assertIn(name, found)
                # Only the -dev package may need another -dev package.
                self.assertEqual([d for d in found if d.endswith("-dev")], [])
                for name in pinned:
                    self.assertEqual(found[name], f"{name} {exact}")
        if INDI in DEBS:
            self.assertIn("indi-bin", depends(DEBS[INDI], "Recommends"))
            # The mirror program itself needs no INDI library.
            self.assertEqual([d for d in depends(DEBS["zolt"]) if "indi" in d or "cfitsio" in d], [])

    def test_maintainer_scripts(self):
        cases = [  # (package, control files it must have, control files it must not have)
            ("zolt", ("postinst", "postrm"), ("triggers",)),
            ("panx-tools", ("postinst", "postrm"), ("triggers",)),
            # ldconfig through its trigger, not from maintainer scripts.
            ("libpanx1", ("triggers", "symbols", "shlibs"), ("postinst", "postrm")),
            ("libpanx-dev", (), ("postinst", "postrm", "triggers")),
            # Byte-compiled on installation, and those files removed with the package.
            ("python3-zolt-client", ("postinst", "prerm"), ("triggers",)),
            (INDI, (), ("postinst", "postrm", "triggers")),
        ]
        for package, present, absent in cases:
            with self.subTest(package):
                if package not in DEBS:
                    self.skipTest(f"{package} not built")
                info = run(["dpkg-deb", "--info", DEBS[package]]).stdout
                names = re.findall(r"^\s+\d+ bytes,\s+\d+ lines\s+\*?\s*(\S+)", info, re.M)
                for name in present:
                    self.assertIn(name, names)
                for name in absent:
                    self.assertNotIn(name, names)


class Contents(unittest.TestCase):
    def test_each_package_holds_its_files(self):
        lib = "./usr/lib/" + multiarch()
        cases = {
            "zolt": ["./usr/bin/zolt", "./usr/libexec/zolt/zolt", "./usr/share/zolt/examples/run/ZOLT.ini",
                     "./usr/share/zolt/examples/run/patterns/Demo_H19.pat",
                     "./usr/lib/udev/rules.d/70-zolt-mirror-driver.rules", "./usr/share/applications/zolt.desktop",
                     "./usr/share/man/man1/zolt.1.gz", "./usr/share/doc/zolt/README.md"],
            "libpanx1": [f"{lib}/libpanx.so.1.0.0", f"{lib}/libpanx.so.1"],
            "libpanx-dev": ["./usr/include/panx.h", f"{lib}/libpanx.so", f"{lib}/pkgconfig/panx.pc"],
            "panx-tools": ["./usr/bin/panx-capture", "./usr/share/man/man1/panx-capture.1.gz",
                           "./usr/share/panx/panx-simulated.ini", "./usr/share/panx/simulated/orvanta-sim.hex",
                           "./usr/lib/udev/rules.d/70-orvanta.rules"],
            "python3-zolt-client": ["./usr/bin/zoltctl", "./usr/lib/python3/dist-packages/zolt_client.py",
                                    "./usr/share/man/man1/zoltctl.1.gz"],
            INDI: ["./usr/bin/indi_zolt", "./usr/bin/indi_panx_ccd", "./usr/share/indi/indi_zolt.xml",
                   "./usr/share/man/man1/indi_zolt.1.gz", "./usr/share/man/man1/indi_panx_ccd.1.gz"],
        }
        owner = {}
        for package, expected in cases.items():
            with self.subTest(package):
                if package not in DEBS:
                    self.skipTest(f"{package} not built")
                paths = contents(DEBS[package])
                for path in expected + [f"./usr/share/doc/{package}/copyright",
                                        f"./usr/share/doc/{package}/changelog.Debian.gz"]:
                    self.assertIn(path, paths)
                self.assertEqual([p for p in paths if not p.startswith("./usr/") and p != "./"], [])
                for path in paths:
                    if not path.endswith("/"):
                        self.assertNotIn(path, owner, f"{path} is in {owner.get(path)} too")
                        owner[path] = package

    def test_installed_paths_name_usr(self):
        with open(os.path.join(ROOT, "usr/share/panx/panx-simulated.ini")) as f:
            self.assertIn("HEX File=/usr/share/panx/simulated/orvanta-sim.hex", f.read())
        with open(os.path.join(ROOT, "usr/lib", multiarch(), "pkgconfig/panx.pc")) as f:
            self.assertIn("prefix=/usr\n", f.read())

    def test_binaries_are_stripped_and_hardened_without_run_paths(self):
        for rel in ("usr/libexec/zolt/zolt", "usr/bin/panx-capture", f"usr/lib/{multiarch()}/libpanx.so.1.0.0",
                    "usr/bin/indi_zolt", "usr/bin/indi_panx_ccd"):
            with self.subTest(rel):
                if rel.startswith("usr/bin/indi_") and INDI not in DEBS:
                    self.skipTest(f"{INDI} not built")
                path = os.path.join(ROOT, rel)
                sections = run(["readelf", "-SW", path]).stdout
                self.assertNotIn(".symtab", sections)
                self.assertNotIn(".debug_info", sections)
                dynamic = run(["readelf", "-d", path]).stdout
                self.assertNotRegex(dynamic, r"\((RPATH|RUNPATH)\)")
                self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW|FLAGS_1\).*\bNOW\b")
                self.assertIn("GNU_RELRO", run(["readelf", "-lW", path]).stdout)
                symbols = run(["readelf", "--dyn-syms", "-W", path]).stdout
                if not rel.endswith(".so.1.0.0"):
                    self.assertIn("DYN", run(["readelf", "-h", path]).stdout)  # PIE
                # FORTIFY: the checked variants of the string and stdio functions are used (the
                # INDI drivers leave their buffers to libindi and may call none of them).
                if "panx" in rel and "indi_" not in rel:
                    self.assertRegex(symbols, r"__\w+_chk\b")

    def test_symbols_file_lists_the_library_exports(self):
        with open(os.path.join(WORK, "control-libpanx1", "symbols")) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0], "libpanx.so.1 libpanx1 #MINVER#")
        listed = {line.split()[0] for line in lines[1:] if line.startswith(" ")}
        dyn = run(["readelf", "--dyn-syms", "-W", os.path.join(ROOT, "usr/lib", multiarch(), "libpanx.so.1.0.0")])
        exported = set()
        for line in dyn.stdout.splitlines():
            cols = line.split()
            if len(cols) >= 8 and cols[6] != "UND" and "@" in cols[7]:
                exported.add(cols[7].replace("@@", "@"))
            elif len(cols) >= 8 and cols[6] == "ABS" and cols[7].startswith("PANX_"):
                exported.add(f"{cols[7]}@{cols[7]}")
        self.assertEqual(listed, exported)

    def test_manual_pages_format_cleanly(self):
        for page in ("zolt", "panx-capture", "zoltctl", "indi_zolt", "indi_panx_ccd"):
            with self.subTest(page):
                if page.startswith("indi_") and INDI not in DEBS:
                    self.skipTest(f"{INDI} not built")
                result = run(["man", "--warnings", "-l", "-Tutf8", "-Z",
                              os.path.join(ROOT, "usr/share/man/man1", page + ".1.gz")],
                             env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "MANWIDTH": "80"})
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")


class Unpacked(unittest.TestCase):
    def env(self, name, **extra):
        home = os.path.join(WORK, name)
        os.makedirs(home)
        return home, clean_env(home, LD_LIBRARY_PATH=os.path.join(ROOT, "usr/lib", multiarch()), **extra)

    def test_panx_capture_starts(self):
        home, env = self.env("capture")
        os.makedirs(os.path.join(home, ".config", "panx"))
        # The package's settings name /usr; here the simulator's files are where dpkg -x put them.
        with open(os.path.join(ROOT, "usr/share/panx/panx-simulated.ini")) as f:
            text = f.read().replace("=/usr/", f"={ROOT}/usr/")
        with open(os.path.join(home, ".config", "panx", "panx.ini"), "w") as f:
            f.write(text)
        result = run([os.path.join(ROOT, "usr/bin/panx-capture"), "-W", "64", "-H", "16", "-o", "shot"], env=env,
                     cwd=home)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.isfile(os.path.join(home, "shot0000.pgm")))

    def test_zolt_starts_and_zoltctl_reads_its_state(self):
        runtime = os.path.join(WORK, "runtime")
        os.makedirs(runtime, mode=0o700)
        home, env = self.env("zolt", XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
        mirrors, err, returncode = start_headless(os.path.join(ROOT, "usr/bin/zolt"), env)
        self.assertEqual(returncode, 0, err)
        self.assertIn("MMDM_37ch_15mm.ini", mirrors)
        self.assertTrue(os.path.isfile(os.path.join(home, ".local/share/zolt/run/ZOLT.ini")))

        client = dict(env, PYTHONPATH=os.path.join(ROOT, "usr/lib/python3/dist-packages"))
        shown = run([os.path.join(ROOT, "usr/bin/zoltctl"), "--help"], env=client)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("load-mirror", shown.stdout)
        lonely = run([os.path.join(ROOT, "usr/bin/zoltctl"), "state"], env=client)
        self.assertEqual(lonely.returncode, 3, lonely.stderr)  # no zolt runs now

    def test_maintainer_scripts_pass_without_udev(self):
        for package in ("zolt", "panx-tools"):
            for script, action in (("postinst", "configure"), ("postrm", "remove"), ("postrm", "purge")):
                with self.subTest(f"{package} {script} {action}"):
                    result = run([os.path.join(WORK, "control-" + package, script), action],
                                 env={"PATH": "/usr/bin:/bin"})
                    self.assertEqual(result.returncode, 0, result.stderr)


def main():
    global ROOT, WORK
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    for deb in sys.argv[1:]:
        DEBS[control(deb).get("Package")] = os.path.abspath(deb)
    missing = [p for p in PACKAGES if p not in DEBS and p != INDI]
    if missing:
        print(f"check_package: missing packages: {' '.join(missing)}", file=sys.stderr)
        return 1
    if INDI not in DEBS:
        print(f"check_package: no {INDI} package (built without ZOLT_INDI): its checks are skipped")
    top = tempfile.mkdtemp(prefix="zolt-deb-", dir="/tmp")
    try:
        ROOT = os.path.join(top, "root")
        WORK = os.path.join(top, "work")
        os.makedirs(WORK)
        for package, deb in DEBS.items():
            for command in (["dpkg", "-x", deb, ROOT], ["dpkg-deb", "-e", deb, os.path.join(WORK, "control-" + package)]):
                unpack = run(command)
                if unpack.returncode != 0:
                    print(unpack.stderr, file=sys.stderr)
                    return 1
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
        return 0 if result.wasSuccessful() else 1
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
