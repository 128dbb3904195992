#!/usr/bin/env python3
"""The client installs with pip from its folder alone and brings the zoltctl command.

    python_install.py PYTHON_FOLDER

Installs a copy of the folder into a temporary target without the network (Debian's setuptools
and wheel build it), then imports the module and runs zoltctl --help from there. Exits 77
(skipped) when this interpreter has no pip, setuptools or wheel.
"""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77


def main():
    source = sys.argv[1]
    missing = [m for m in ("pip", "setuptools", "wheel") if importlib.util.find_spec(m) is None]
    if missing:
        print("skipped: %s has no %s" % (sys.executable, ", ".join(missing)))
        return SKIPPED
    with tempfile.TemporaryDirectory() as scratch:
        # A copy: the build leaves its folders beside the sources.
        copy = os.path.join(scratch, "python")
        shutil.copytree(source, copy, ignore=shutil.ignore_patterns("__pycache__"))
        target = os.path.join(scratch, "target")
        subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-deps",
                        "--no-index", "--target", target, copy], check=True,
                       env=dict(os.environ, PIP_ROOT_USER_ACTION="ignore"))
        env = dict(os.environ, PYTHONPATH=target)
        imported = subprocess.run([sys.executable, "-c", "import zolt_client; print(zolt_client.__file__)"],
                                  env=env, capture_output=True, text=True, check=True)
        assert imported.stdout.startswith(target), imported.stdout
        shown = subprocess.run([os.path.join(target, "bin", "zoltctl"), "--help"], env=env,
                               capture_output=True, text=True, check=True)
        assert "load-mirror" in shown.stdout, shown.stdout
        # Without a program to talk to: the tool says so and exits 3.
        lonely = subprocess.run([os.path.join(target, "bin", "zoltctl"), "--socket",
                                 os.path.join(scratch, "none.sock"), "state"], env=env,
                                capture_output=True, text=True)
        assert lonely.returncode == 3 and "cannot connect" in lonely.stderr, lonely.stderr
    print("installed and ran zoltctl")
    return 0


if __name__ == "__main__":
    sys.exit(main())
