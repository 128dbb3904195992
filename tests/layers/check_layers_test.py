#!/usr/bin/env python3
"""scripts/check-layers against a copy of src/ with one planted fault at a time: each must fail the
check and be named with its file and line; the copy without a fault must pass."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "scripts", "check-layers")

# (what is wrong, file under src/, line appended, text the report must hold)
FAULTS = [
    ("surface reads the display model", "surface/SurfaceGrid.h", '#include "model/TActuatorPlot.h"',
     'src/surface/SurfaceGrid.h:'),
    ("model reads the output engine", "model/TColor.h", '#include "output/VoltageOutput.h"',
     'model includes "output/VoltageOutput.h" from output'),
    ("output reads the display model", "output/VoltageOutput.h", '#include "model/TColor.h"',
     'output includes "model/TColor.h" from model'),
    ("a core layer points up", "devices/DM.h", '#include "shaping/Zernike.h"',
     'devices includes "shaping/Zernike.h" from shaping'),
    ("headless code reads painting", "remote/HeadlessMain.cpp", '#include "painting/PlotCanvas.h"',
     'remote includes "painting/PlotCanvas.h" from painting'),
    ("the timer layer reads the application", "timing/PacedRunTimer.h", '#include "app/MirrorSystem.h"',
     'timing includes "app/MirrorSystem.h" from app'),
    ("Qt below the timer layer", "shaping/RunModes.h", "#include <QTimer>",
     "Qt header <QTimer> in the shaping layer"),
    ("QtGui in the remote layer", "remote/RemoteRequest.cpp", "#include <QImage>", "<QImage> is QtGui"),
    ("QtGui in the timer layer", "timing/PacedRunTimer.cpp", "#include <QtGui/QColor>",
     "<QtGui/QColor> is QtGui"),
    ("widgets in painting", "painting/PlotCanvas.h", "#include <QWidget>", "<QWidget> is QtWidgets"),
    ("the remote library links painting", "remote/CMakeLists.txt",
     "target_link_libraries(zolt_remote PUBLIC zolt_painting)", "remote links zolt_painting"),
    ("a folder in no layer", "extras/Thing.h", "#pragma once", "folder 'extras' is in no layer"),
]


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="check-layers-")
        shutil.copytree(os.path.join(ROOT, "src"), os.path.join(self.work, "src"))

    def tearDown(self):
        shutil.rmtree(self.work)

    def run_check(self):
        return subprocess.run([sys.executable, CHECK, self.work], capture_output=True, text=True)

    def test_the_tree_as_it_is_passes(self):
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_planted_fault_is_named(self):
        for what, rel, line, expected in FAULTS:
            with self.subTest(what):
                path = os.path.join(self.work, "src", rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                before = open(path).read() if os.path.exists(path) else None
                with open(path, "a") as f:
                    f.write("\n" + line + "\n")
                try:
                    result = self.run_check()
                finally:
                    if before is None:
                        os.remove(path)
                    else:
                        with open(path, "w") as f:
                            f.write(before)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stdout)
                self.assertIn(f"src/{rel}:", result.stdout)


if __name__ == "__main__":
    unittest.main()
