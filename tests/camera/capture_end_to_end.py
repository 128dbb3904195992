#!/usr/bin/env python3
"""capture_end_to_end: runs panx-capture against the simulated camera and checks the PGM files it
writes, and that it fails with the library's error text when the device cannot be opened, adding
which panx.ini it read or looked for and how to try the simulated device."""
import os
import subprocess
import sys
import tempfile


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    assert parts[0] == b"P5", parts[0]
    width, height = map(int, parts[1].split())
    assert parts[2] == b"255"
    pixels = parts[3]
    assert len(pixels) == width * height, (len(pixels), width, height)
    return width, height, pixels


def main():
    tool, sim = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        cfg = os.path.join(work, "config")
        os.makedirs(os.path.join(cfg, "panx"))
        ini = os.path.join(cfg, "panx", "panx.ini")
        with open(ini, "w") as f:
            f.write("[Kit]\nBackend=simulated\nSettleMs=0\n[Paths]\n")
            f.write(f"HEX File={sim}/orvanta-sim.hex\nFC File={sim}/fc.cfg\n")
        env = dict(os.environ, XDG_CONFIG_HOME=cfg)
        run = subprocess.run([tool, "-n", "3", "-W", "100", "-H", "30", "-o", os.path.join(work, "shot")],
                             env=env, capture_output=True, text=True, timeout=30)
        assert run.returncode == 0, run.stderr
        assert "ORVANTA Device Attach Vendor ID 1388 Product ID 1" in run.stdout, run.stdout
        for n in range(3):
            width, height, pixels = read_pgm(os.path.join(work, f"shot{n:04d}.pgm"))
            assert (width, height) == (100, 30)
            expected = bytes((x + y + 8 * n) & 0xFF for y in range(height) for x in range(width))
            assert pixels == expected, f"frame {n} differs"

        # An image name taken by a planted symbolic link: not followed, the target stays as it was.
        victim = os.path.join(work, "victim")
        with open(victim, "w") as f:
            f.write("keep")
        os.symlink(victim, os.path.join(work, "link0000.pgm"))
        run = subprocess.run([tool, "-W", "100", "-H", "30", "-o", os.path.join(work, "link")], env=env,
                             capture_output=True, text=True, timeout=30)
        assert run.returncode == 1, (run.returncode, run.stderr)
        assert "cannot write" in run.stderr and os.strerror(40) in run.stderr, run.stderr  # ELOOP
        with open(victim) as f:
            assert f.read() == "keep"

        # A directory named as the configuration file: a failure with its reason, not an abort.
        with open(ini, "w") as f:
            f.write(f"[Kit]\nBackend=simulated\nSettleMs=0\n[Paths]\nHEX File={sim}/orvanta-sim.hex\nFC File=/tmp\n")
        run = subprocess.run([tool, "-o", os.path.join(work, "dir")], env=env, capture_output=True, text=True,
                             timeout=30)
        assert run.returncode == 1, (run.returncode, run.stderr)
        assert '[Paths] "FC File" (/tmp): a directory, not a file' in run.stderr, run.stderr

        # A path over the length limit: the text names the setting and why.
        long_path = "/" + "p" * 99
        with open(ini, "w") as f:
            f.write(f"[Kit]\nBackend=simulated\nSettleMs=0\n[Paths]\nHEX File={sim}/orvanta-sim.hex\n"
                    f"FC File={long_path}\n")
        run = subprocess.run([tool, "-o", os.path.join(work, "long")], env=env, capture_output=True, text=True,
                             timeout=30)
        assert run.returncode == 1, (run.returncode, run.stderr)
        assert '"FC File" is 100 characters long' in run.stderr, run.stderr

        # No device: non-zero exit and the library's text.
        with open(ini, "w") as f:
            f.write("[Kit]\nBackend=simulated\nSettleMs=0\n[Paths]\n")
            f.write(f"HEX File={sim}/orvanta-sim.hex\nFC File={sim}/fc.cfg\n")
        with open(ini, "a") as f:
            f.write("[Simulator]\nNoDevice=1\n")
        with open(ini) as f:
            text = f.read().replace("[Kit]\n", "[Kit]\nAttachTimeoutMs=10\n")
        with open(ini, "w") as f:
            f.write(text)
        run = subprocess.run([tool, "-o", os.path.join(work, "none")], env=env, capture_output=True, text=True,
                             timeout=30)
        assert run.returncode != 0
        assert "Checking Orvanta!" in run.stderr, run.stderr
        assert not os.path.exists(os.path.join(work, "none0000.pgm"))
        # After the library's text: the file that was read, and where the simulated device's settings are.
        assert f"panx-capture: settings read from {ini}\n" in run.stderr, run.stderr
        assert "panx-simulated.ini" in run.stderr, run.stderr

        # No panx.ini of the user's: the files looked for, and the commands that try the simulated
        # device (the open waits out the default 10 s for a device on USB).
        empty = os.path.join(work, "empty")
        os.makedirs(empty)
        run = subprocess.run([tool, "-o", os.path.join(work, "none")], env=dict(env, XDG_CONFIG_HOME=empty),
                             capture_output=True, text=True, timeout=60)
        assert run.returncode == 1, (run.returncode, run.stderr)
        lines = run.stderr.splitlines()
        assert lines[0] == "panx-capture: OpenOrvanta failed: Checking Orvanta!", run.stderr
        if os.path.isfile("/etc/panx/panx.ini"):
            assert lines[1] == "panx-capture: settings read from /etc/panx/panx.ini", run.stderr
        else:
            user_ini = os.path.join(empty, "panx", "panx.ini")
            assert lines[1] == (f"panx-capture: no panx.ini found (looked for {user_ini} and /etc/panx/panx.ini), "
                                "so the library looked for an Orvanta on USB"), run.stderr
            assert lines[2] == (f"panx-capture: to try the simulated device: mkdir -p {os.path.dirname(user_ini)} "
                                f"&& cp panx-simulated.ini {user_ini}"), run.stderr

        # A missing configuration file: activation fails, non-zero exit.
        with open(ini, "w") as f:
            f.write(f"[Kit]\nBackend=simulated\nSettleMs=0\n[Paths]\nHEX File={sim}/orvanta-sim.hex\n")
        run = subprocess.run([tool, "-o", os.path.join(work, "x")], env=env, capture_output=True, text=True,
                             timeout=30)
        assert run.returncode != 0 and "ActivateFC" in run.stderr, run.stderr
    print("capture_end_to_end: ok")


if __name__ == "__main__":
    main()
