#!/usr/bin/env python3
"""Closes the adaptive-optics loop on the simulated bench and prints its figures.

    closed_loop.py [--zolt PATH] [--source DIR] [--socket PATH]

With ``--zolt`` the example sets up the whole bench itself: a copy of the demo's working folder
(``demo/run`` with its ``[Bench] Publish=on`` and the demo devices) in a temporary folder, a
``panx.ini`` that selects the simulated camera with a Shack-Hartmann image of zolt's bench file,
and ``zolt --headless`` started there. Without it, it drives the zolt at ``--socket`` (or the
default socket), whose camera must already see the bench.

The procedure, as an operator does it in the Loop window:

1. the 37-channel demo mirror on the simulated USB driver, one actuator per group, 0 V;
2. open the camera and take the reference with the mirror flat and the bench's aberration off;
3. turn a static aberration on (Zernike terms in panx.ini) and open the camera again to read it;
4. calibrate (push-pull about the bias, in V^2), compare with the surface model;
5. close the loop, watch the residual and the Strehl ratio fall and rise, open it, save the flat.
"""

from __future__ import annotations

import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from zolt_client import Mirror, ZoltError  # noqa: E402

#: The bench's static aberration in micrometres RMS by Noll index (0.5 um in all): mostly defocus of
#: the sign the mirror's pull corrects, with some tilt. The README's figures are
#: this example's.
ABERRATION = {2: 0.10, 3: -0.10, 4: 0.48}


def write_panx_ini(config: str, sim: str, bench: str, aberration: dict) -> None:
    os.makedirs(os.path.join(config, "panx"), exist_ok=True)
    with open(os.path.join(config, "panx", "panx.ini"), "w") as f:
        f.write("[Kit]\nBackend=simulated\nSettleMs=0\n[Paths]\n")
        f.write(f"HEX File={sim}/orvanta-sim.hex\nFC File={sim}/fc.cfg\n")
        f.write(f"[Bench]\nImage=shack-hartmann\nFile={bench}\nPhotonsPerMs=200000\nExposureMs=2\nSeed=5\n")
        for j, um in aberration.items():
            f.write(f"Z{j}={um}\n")


def run(mirror: Mirror, set_aberration) -> int:
    mirror.load_mirror("MMDM_37ch_15mm.ini")
    mirror.load_driver("USB_DI_40ch_12bit.ini")
    mirror.group_preset("one_to_one")
    mirror.zero()
    time.sleep(1.0)  # the bench file follows the new surface once the model is built
    camera = mirror.loop_open_camera("shack-hartmann")
    print(f"camera open: {camera['width']} x {camera['height']}, {camera['sensor']}")
    print(f"reference: {mirror.loop_reference()} sub-apertures registered")
    if set_aberration:
        set_aberration(ABERRATION)
        mirror.loop_open_camera()

    start = time.monotonic()
    state = mirror.loop_calibrate()  # about ZOLT.ini [Loop] BiasVolts with PokeVolts
    print(f"calibration: {state.reason} in {time.monotonic() - start:.1f} s; "
          f"singular values {state.singular_values[0]:.3g} .. {state.singular_values[-1]:.3g}")
    saved = mirror.loop_save_calibration("bench.cal")
    print(f"calibration saved: {saved}; loaded back: {mirror.loop_load_calibration('bench.cal')}")
    compare = mirror.loop_compare_model()
    print(f"measured vs model matrix: relative difference {compare.relative_difference:.3f}, "
          f"median column correlation {compare.median_correlation:.3f} "
          f"(least {compare.min_correlation:.3f}, actuator {compare.worst_actuator})")

    mirror.loop_close(gain=0.5, leak=0.0)
    first = None
    shown = -1
    while True:
        state = mirror.loop_state()
        if state.iteration != shown and state.residual_um is not None:
            shown = state.iteration
            first = first or state
            print(f"  iteration {state.iteration:3d}: residual {state.residual_um:.4f} um, Strehl {state.strehl:.3f}")
        if state.phase != "closed" or state.iteration >= 20:
            break
        time.sleep(0.02)
    state = mirror.loop_open()
    print(f"loop open: {state.reason}")
    slopes = mirror.loop_slopes()
    print(f"last slopes: {len(slopes.x)} sub-apertures, {sum(1 for lit in slopes.lit if lit)} lit, "
          f"largest {max(abs(v) for v in list(slopes.x) + list(slopes.y)) * 1e3:.3f} mrad")
    if first is None or state.residual_um is None:
        print("the loop made no reading")
        return 1
    print(f"residual {first.residual_um:.4f} -> {state.residual_um:.4f} um "
          f"(x {state.residual_um / first.residual_um:.3f}), Strehl {first.strehl:.3f} -> {state.strehl:.3f}")
    print(f"flat saved: {mirror.loop_save_flat('LoopFlat.pat')}")
    return 0 if state.residual_um < first.residual_um else 1


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zolt", help="start this zolt program on its own simulated bench")
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(HERE)),
                        help="the source tree (for demo/ and camera/sim/)")
    parser.add_argument("--socket", help="the socket of a running zolt")
    args = parser.parse_args()
    args.source = os.path.abspath(args.source)
    if not args.zolt:
        with Mirror.connect(args.socket) as mirror:
            return run(mirror, None)

    with tempfile.TemporaryDirectory() as work:
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        config = os.path.join(work, "config")
        bench = os.path.join(runtime, "zolt-bench")
        shutil.copytree(os.path.join(args.source, "demo", "run"), os.path.join(work, "run"))
        shutil.copytree(os.path.join(args.source, "demo", "devices"), os.path.join(work, "devices"))
        os.makedirs(os.path.join(work, "run", "Patterns"), exist_ok=True)
        # The simulated camera's firmware and configuration, copied: panx.ini paths are short.
        sim = os.path.join(work, "sim")
        os.mkdir(sim)
        for name in ("orvanta-sim.hex", "fc.cfg"):
            shutil.copy(os.path.join(args.source, "camera", "sim", name), sim)
        write_panx_ini(config, sim, bench, {})
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM="offscreen")
        zolt = subprocess.Popen([os.path.abspath(args.zolt), "--headless"], cwd=os.path.join(work, "run"),
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            ready, _, _ = select.select([zolt.stdout], [], [], 30)
            if not ready or not zolt.stdout.readline().startswith("ZOLT without a window"):
                print(zolt.stderr.read(), file=sys.stderr)
                return 1
            with Mirror.connect(os.path.join(runtime, "zolt.sock")) as mirror:
                return run(mirror, lambda terms: write_panx_ini(config, sim, bench, terms))
        except ZoltError as error:
            print(f"zolt refused: {error}", file=sys.stderr)
            return 1
        finally:
            zolt.send_signal(signal.SIGTERM)
            zolt.wait(30)


if __name__ == "__main__":
    sys.exit(main())
