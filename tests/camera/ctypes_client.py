#!/usr/bin/env python3
"""ctypes_client: a Python client of libpanx.so driving the simulated camera (open, activate, start,
poll, stop, close), as a Python program using the library would."""
import ctypes
import os
import sys
import tempfile


def main():
    lib_path, sim = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as cfg:
        os.makedirs(os.path.join(cfg, "panx"))
        with open(os.path.join(cfg, "panx", "panx.ini"), "w") as ini:
            ini.write("[Kit]\nBackend=simulated\nSettleMs=0\n[Paths]\n")
            ini.write(f"HEX File={sim}/orvanta-sim.hex\nROI File={sim}/roi.cfg\nFC File={sim}/fc.cfg\n")
        os.environ["XDG_CONFIG_HOME"] = cfg

        panx = ctypes.CDLL(lib_path)
        panx.OrvantaReadError.restype = ctypes.c_char_p
        panx.OrvantaReadError.argtypes = [ctypes.c_char_p]
        text = ctypes.create_string_buffer(256)

        def error():
            return panx.OrvantaReadError(text).decode()

        assert panx.OpenOrvanta() == 1, error()
        assert error() == "ORVANTA Device Attach Vendor ID 1388 Product ID 1"
        assert error() == ""

        endpoints = ctypes.c_ubyte()
        assert panx.GetEndPontValue(ctypes.byref(endpoints)) == 1 and endpoints.value == 4

        assert panx.ActivateROI() == 0, error()
        mask = (ctypes.c_ubyte * (2560 * 512))()
        assert panx.LoadROIMask(mask) == 0, error()
        panx.StartROI.argtypes = [ctypes.c_uint, ctypes.c_int]
        assert panx.StartROI(0x01020304, 1) == 0, error()
        data = (ctypes.c_ubyte * 512)()
        assert panx.GetROIData(data) == 0 and data[0] == 0xA5, error()
        assert panx.StopROI() == 255, error()

        assert panx.ActivateFC() == 0, error()
        panx.StartFrameCapture.argtypes = [ctypes.c_uint, ctypes.c_int, ctypes.c_ubyte, ctypes.c_ubyte,
                                           ctypes.c_ushort, ctypes.c_ushort, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_uint, ctypes.c_ushort]
        assert panx.StartFrameCapture(0, 0, 8, 0, 32, 4, 0, 0, 0, 0) == 0, error()
        frame = (ctypes.c_ubyte * (65535 * 512))()
        rc = 2
        for _ in range(10):
            rc = panx.PollFrameCapture(frame)
            if rc != 2:
                break
        assert rc == 0, error()
        assert [frame[y * 32 + x] for y in range(4) for x in range(32)] == \
            [(x + y) & 0xFF for y in range(4) for x in range(32)]
        panx.CloseOrvanta()
        panx.CloseOrvanta()

        # A closed device fails in the kit, and says so.
        assert panx.ActivateFC() == 1
        assert error() == "ERROR: ORVANTA WritePipes Failed For Bit File Transfer: 20000100"
    print("ctypes_client: ok")


if __name__ == "__main__":
    main()
