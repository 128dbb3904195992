#!/usr/bin/env python3
"""bench_end_to_end: zolt --headless publishes the predicted wavefront, and panx-capture (as it
is) takes frames of the simulated camera that see it through the same USB protocol.

    bench_end_to_end.py ZOLT_PROGRAM PANX_CAPTURE SOURCE_DIR [FRAMES_FOLDER]

zolt runs in demo/run, whose ZOLT.ini turns publishing on, with a private XDG_RUNTIME_DIR; the
camera's panx.ini points its bench section at the file there. The Shack-Hartmann spots are
measured here by their centroids, independently of the renderer. With FRAMES_FOLDER the frames
before and after the defocus are kept there (before.pgm, after.pgm: the README's picture).
"""
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

PROGRAM, CAPTURE, SOURCE = (os.path.abspath(a) for a in sys.argv[1:4])
KEEP = sys.argv[4] if len(sys.argv) > 4 else None
sys.path.insert(0, os.path.join(SOURCE, "python"))

from zolt_client import Mirror  # noqa: E402

SIZE, LENSLETS, PITCH = 256, 16, 16


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    assert parts[0] == b"P5"
    width, height = map(int, parts[1].split())
    assert (width, height) == (SIZE, SIZE)
    return parts[3]


def centroids(pixels, floor=20):
    """Per lenslet cell: (x, y) of the centroid of the light above the floor (which drops the
    background and its noise), or None for a dark cell."""
    spots = {}
    for b in range(LENSLETS):
        for a in range(LENSLETS):
            total = sx = sy = 0.0
            for y in range(b * PITCH, (b + 1) * PITCH):
                row = pixels[y * SIZE:(y + 1) * SIZE]
                for x in range(a * PITCH, (a + 1) * PITCH):
                    v = max(row[x] - floor, 0)
                    total += v
                    sx += v * (x + 0.5)
                    sy += v * (y + 0.5)
            spots[(a, b)] = (sx / total, sy / total) if total > 200 else None
    return spots


def published_centre(path):
    """The published wavefront at the grid's centre (micrometres), or None before a whole frame."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return None
    if len(data) < 128 or data[:8] != b"ZOLTBNCH":
        return None
    sequence, size = struct.unpack_from("<QI", data, 16)
    if sequence == 0 or sequence % 2 or len(data) < 128 + 4 * size * size:
        return None
    return struct.unpack_from("<f", data, 128 + 4 * (size // 2 * size + size // 2))[0]


def wait_for(predicate, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def capture(env, work, name):
    run = subprocess.run([CAPTURE, "-W", str(SIZE), "-H", str(SIZE), "-o", os.path.join(work, name)], env=env,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    path = os.path.join(work, name + "0000.pgm")
    if KEEP:
        shutil.copy(path, os.path.join(KEEP, name + ".pgm"))
    return read_pgm(path)


def main():
    with tempfile.TemporaryDirectory() as work:
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        bench = os.path.join(runtime, "zolt-bench")
        cfg = os.path.join(work, "config")
        os.makedirs(os.path.join(cfg, "panx"))
        sim = os.path.join(SOURCE, "camera", "sim")
        with open(os.path.join(cfg, "panx", "panx.ini"), "w") as f:
            f.write("[Kit]\nBackend=simulated\nSettleMs=0\n[Paths]\n")
            f.write(f"HEX File={sim}/orvanta-sim.hex\nFC File={sim}/fc.cfg\n")
            f.write(f"[Bench]\nImage=shack-hartmann\nFile={bench}\nPhotonsPerMs=20000\nSeed=5\n")
        camera_env = dict(os.environ, XDG_CONFIG_HOME=cfg)

        # Before zolt runs: the flat wavefront (and the text says why, which only a client asking
        # for the bench would see).
        flat = capture(camera_env, work, "flat")

        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
        zolt = subprocess.Popen([PROGRAM, "--headless"], cwd=os.path.join(SOURCE, "demo", "run"), env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            ready, _, _ = select.select([zolt.stdout], [], [], 30)
            assert ready and zolt.stdout.readline().startswith("ZOLT without a window"), zolt.stderr.read()
            st = os.stat(bench)
            assert st.st_mode & 0o777 == 0o600, oct(st.st_mode)
            with Mirror.connect(os.path.join(runtime, "zolt.sock")) as mirror:
                assert mirror.load_mirror("MMDM_37ch_15mm.ini") == []
                assert mirror.load_driver("USB_DI_40ch_12bit.ini") == []
                mirror.set_all(0)
                assert wait_for(lambda: published_centre(bench) == 0), "nothing published"
                before = capture(camera_env, work, "before")
                # All actuators at 30 V: the face sheet bows by about 1 um, a defocus above all.
                mirror.set_all(30)
                assert wait_for(lambda: (published_centre(bench) or 0) > 1), "the new surface was not published"
                after = capture(camera_env, work, "after")
        finally:
            zolt.send_signal(signal.SIGTERM)
            zolt.wait(30)
        # zolt removes its file on the way out; the camera is back to the flat wavefront.
        assert not os.path.exists(bench)
        assert capture(camera_env, work, "gone") == flat

        # A zolt that crashes leaves its last frame behind, which nobody holds any more: stale,
        # so the camera shows the flat wavefront, not the bowed mirror of a program that is gone.
        zolt = subprocess.Popen([PROGRAM, "--headless"], cwd=os.path.join(SOURCE, "demo", "run"), env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            ready, _, _ = select.select([zolt.stdout], [], [], 30)
            assert ready and zolt.stdout.readline().startswith("ZOLT without a window"), zolt.stderr.read()
            with Mirror.connect(os.path.join(runtime, "zolt.sock")) as mirror:
                assert mirror.load_mirror("MMDM_37ch_15mm.ini") == []
                assert mirror.load_driver("USB_DI_40ch_12bit.ini") == []
                mirror.set_all(30)
                assert wait_for(lambda: (published_centre(bench) or 0) > 1), "nothing published"
            assert capture(camera_env, work, "live") == after
        finally:
            zolt.kill()
            zolt.wait(30)
        assert os.path.exists(bench)
        assert capture(camera_env, work, "crashed") == flat

    # The flat mirror is the flat wavefront; the bowed one moves every spot along its radius,
    # the more the farther out (W = 2 x surface, spots displaced by f x slope).
    assert before == flat, "zero volts must leave the spots where the flat wavefront puts them"
    spots0, spots1 = centroids(before), centroids(after)
    centre = SIZE / 2
    radial = []
    for key, p0 in spots0.items():
        p1 = spots1[key]
        if p0 is None or p1 is None:
            continue
        rx, ry = p0[0] - centre, p0[1] - centre
        r = (rx * rx + ry * ry) ** 0.5
        if r < PITCH or r > 6 * PITCH:
            continue  # the middle barely moves; the rim's lenslets are part lit
        dx, dy = p1[0] - p0[0], p1[1] - p0[1]
        along = (dx * rx + dy * ry) / r
        across = (-dx * ry + dy * rx) / r
        radial.append((r, along, across))
    assert len(radial) > 60, len(radial)
    # Inward: the path is longest at the centre, where the sheet is pulled farthest away.
    assert all(along < 0 for _, along, _ in radial), radial
    assert all(abs(across) < 0.2 * abs(along) + 0.1 for _, along, across in radial), radial
    inner = [along for r, along, _ in radial if r < 3 * PITCH]
    outer = [along for r, along, _ in radial if r > 5 * PITCH]
    assert sum(outer) / len(outer) < 1.5 * sum(inner) / len(inner), (inner, outer)
    print(f"{len(radial)} spots moved inward, {-sum(outer) / len(outer):.2f} px at the rim")


if __name__ == "__main__":
    main()
