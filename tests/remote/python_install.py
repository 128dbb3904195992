#!/usr/bin/env python3
"""The client installs with pip from its folder alone and brings the zoltctl command.

    python_install.py PYTHON_FOLDER

Installs a copy of the folder without the network (Debian's setuptools and wheel build it) twice:
into a temporary target, and into a new virtual environment made exactly as the README says
(python3 -m venv --system-site-packages, then its pip with --no-index --no-build-isolation).
Each time it imports the module and runs zoltctl from there. Exits 77 (skipped) when this
interpreter has no pip, setuptools, wheel or venv.
"""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77


def copied(source, scratch, name):
    copy = os.path.join(scratch, name)
    shutil.copytree(source, copy, ignore=shutil.ignore_patterns("__pycache__"))
    return copy


def check_client(python, zoltctl, prefix, scratch, env):
    """The module imports from prefix, and zoltctl runs and reports a missing program with exit 3."""
    imported = subprocess.run([python, "-c", "import zolt_client; print(zolt_client.__file__)"],
                              env=env, capture_output=True, text=True, check=True)
    assert imported.stdout.startswith(prefix), imported.stdout
    shown = subprocess.run([zoltctl, "--help"], env=env, capture_output=True, text=True, check=True)
    assert "load-mirror" in shown.stdout, shown.stdout
    lonely = subprocess.run([zoltctl, "--socket", os.path.join(scratch, "none.sock"), "state"], env=env,
                            capture_output=True, text=True)
    assert lonely.returncode == 3 and "cannot connect" in lonely.stderr, lonely.stderr


def main():
    source = sys.argv[1]
    missing = [m for m in ("pip", "setuptools", "wheel", "venv", "ensurepip") if importlib.util.find_spec(m) is None]
    if missing:
        print("skipped: %s has no %s" % (sys.executable, ", ".join(missing)))
        return SKIPPED
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, PIP_ROOT_USER_ACTION="ignore")
        # A copy for each install: the build leaves its folders beside the sources.
        target = os.path.join(scratch, "target")
        subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-deps",
                        "--no-index", "--target", target, copied(source, scratch, "target-src")], check=True,
                       env=env)
        check_client(sys.executable, os.path.join(target, "bin", "zoltctl"), target, scratch,
                     dict(os.environ, PYTHONPATH=target))

        venv = os.path.join(scratch, "venv")
        subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True, env=env)
        subprocess.run([os.path.join(venv, "bin", "pip"), "install", "--quiet", "--no-index",
                        "--no-build-isolation", copied(source, scratch, "venv-src")], check=True, env=env)
        plain = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
        check_client(os.path.join(venv, "bin", "python"), os.path.join(venv, "bin", "zoltctl"), venv, scratch,
                     plain)
    print("installed and ran zoltctl")
    return 0


if __name__ == "__main__":
    sys.exit(main())
