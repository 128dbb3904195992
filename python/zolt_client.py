"""Drive a running ZOLT from Python: choose mirror and driver, set voltages, patterns and Zernike
aberrations, read the state.

ZOLT (the window, or ``zolt --headless`` on a machine without a display) listens on a Unix
domain socket, by default ``$XDG_RUNTIME_DIR/zolt.sock``. Requests go through the same
operations as the window's controls, so the voltage limit, the actuator map and the control
groups hold for a script exactly as for a mouse click, and the window shows every change.

    from zolt_client import Mirror

    with Mirror.connect() as mirror:
        mirror.load_mirror("MMDM_37ch_15mm.ini")
        mirror.load_driver("USB_DI_40ch_12bit.ini")
        mirror.set_voltages([0] * 37)          # every actuator (a list or a numpy array)
        mirror.set_voltages({3: 120, 7: 80})   # some actuators: each sets its control group
        print(mirror.state().codes)            # the codes at the (simulated) driver
        mirror.load_pattern("Demo_H19.pat")    # a pattern set from the pattern folder
        mirror.cycle_patterns("running", delay_ms=500)

Indices count from 0, as in the lists of :class:`State`; the window shows actuator index + 1.
Voltages are whole volts: other numbers are rounded to the nearest volt here (Python's round: a
half goes to the even volt), and a value that is not a finite number is refused before anything is
sent.

The module uses the Python standard library only; numpy arrays are accepted but not required, and
the surface replies come as numpy arrays when numpy is installed (lists otherwise).
It also holds the ``zoltctl`` command-line tool (:func:`main`).
"""

from __future__ import annotations

import argparse
import json
import math
import os
import socket
import stat
import sys
from dataclasses import dataclass
from typing import Any, Dict, Iterable, List, Mapping, Optional, Sequence, Union

__all__ = [
    "CatalogEntry",
    "DialogOpenError",
    "DriverDescription",
    "LoopComparison",
    "LoopSlopes",
    "LoopState",
    "Mirror",
    "MirrorDescription",
    "PROTOCOL_VERSION",
    "PatternSet",
    "PulseLoop",
    "State",
    "SurfaceFigures",
    "VoltageProposal",
    "Waveform",
    "ZernikeControls",
    "ZoltError",
    "default_socket_path",
    "main",
]

#: The protocol version this module speaks (reported by the ``state`` request).
PROTOCOL_VERSION = 1
#: The socket's file name in ``$XDG_RUNTIME_DIR``.
SOCKET_NAME = "zolt.sock"
#: The number of Zernike controls (the sliders of the Sequence page) and their range.
ZERNIKE_CONTROLS = 12
ZERNIKE_RANGE = (-200, 200)

#: The twelve Zernike terms of the surface replies, in the Zernike page's order, with Noll indices.
ZERNIKE_TERMS = ("X tilt", "Y tilt", "defocus", "90 astig", "45 astig", "horz coma", "vert coma",
                 "120 trefoil", "30 trefoil", "spherical", "90 sec astig", "45 sec astig")
ZERNIKE_NOLL = (2, 3, 4, 6, 5, 8, 7, 10, 9, 11, 12, 13)

Volts = Union[int, float]
VoltageValues = Union[Sequence[Volts], Mapping[int, Volts], Any]


class ZoltError(Exception):
    """ZOLT refused a request or could not carry it out.

    ``str(error)`` is ZOLT's message; :attr:`messages` holds the texts the window would have shown
    in message boxes while the request ran.
    """

    def __init__(self, message: str, messages: Sequence[str] = ()) -> None:
        super().__init__(message)
        self.messages: List[str] = list(messages)


class DialogOpenError(ZoltError):
    """A dialog is open in ZOLT's window, so no request can run until the operator closes it.

    Nothing was changed; :attr:`dialog` is the dialog's title. Send the request again once it is
    closed.
    """

    def __init__(self, message: str, dialog: str) -> None:
        super().__init__(message)
        self.dialog = dialog


@dataclass(frozen=True)
class CatalogEntry:
    """One description file of the device folder, as the setup pages list it."""

    file: str
    name: str


@dataclass(frozen=True)
class MirrorDescription:
    """The current mirror: its file, name, actuator count and extra driver channels."""

    file: str
    name: str
    loaded: bool
    actuators: int
    extra_channels: int


@dataclass(frozen=True)
class DriverDescription:
    """The current driver: name, interface type, channel count and full scale."""

    name: str
    type: str
    channels: int
    max_voltage: int
    max_code: int


@dataclass(frozen=True)
class PatternSet:
    """The Sequence page's pattern set: its file and name (empty before the first load), the
    pattern count, the current pattern (1-based as the number box shows it, 0 without patterns)
    and the cycling delay in milliseconds."""

    file: str
    name: str
    count: int
    current: int
    delay_ms: int


@dataclass(frozen=True)
class ZernikeControls:
    """The twelve Zernike sliders in the window's order (X tilt, Y tilt, defocus, 90 astig,
    45 astig, horz coma, vert coma, 120 trefoil, 30 trefoil, spherical, 90 sec astig, 45 sec
    astig), and whether they shape the mirror now (``active``: a base and influences are held)."""

    coefficients: List[int]
    active: bool


@dataclass(frozen=True)
class Waveform:
    """The Generator page's waveform settings: ``shape`` (sine, triangle or square), ``frequency``
    in Hz (held to the hundredth, as its box shows it), the control ``group`` it drives and the
    peak ``volts``; ``measured_period`` is the length in seconds of the last whole period the
    output wrote (None before the first) and ``periods`` the number of periods written since
    ZOLT started, so a script can wait for a fresh measurement."""

    shape: str
    frequency: float
    group: int
    volts: int
    measured_period: Optional[float]
    periods: int


@dataclass(frozen=True)
class PulseLoop:
    """The Generator page's pulse-loop settings: the pulse ``volts``, ``time_ms`` between steps,
    the ``skip_group`` and whether it is skipped (``skip``), and the ``group`` pulsed now."""

    volts: int
    time_ms: int
    skip_group: int
    skip: bool
    group: int


@dataclass(frozen=True)
class State:
    """Everything the ``state`` request reports.

    ``voltages`` has one entry per actuator, ``extra_voltages`` one per extra channel (driver
    channels the actuator map names beyond the mirror). ``groups[g]`` lists the actuator indices
    of control group ``g`` in the order they were added. ``map[i]`` is the 1-based driver channel
    of index ``i`` (0 or below: not connected). ``codes[c]`` is the code driver channel ``c`` (0-based)
    holds as read back from a simulated driver; ``None`` for real hardware, which cannot be read
    back. ``limit`` is the voltage limit; ``output_limit`` the smaller of it and the driver's
    maximum, which the output actually applies. ``patterns`` is the pattern set, ``zernike`` the
    Zernike controls, ``waveform`` and ``pulse_loop`` the Generator page's settings.
    ``output_failing`` is true while the driver's writes fail (a write used all its attempts and
    none has succeeded since).
    """

    protocol: int
    mirror: MirrorDescription
    driver: DriverDescription
    limit: int
    output_limit: int
    run_mode: str
    run_state: str
    voltages: List[int]
    extra_voltages: List[int]
    groups: List[List[int]]
    current_group: int
    map: List[int]
    codes: Optional[List[int]]
    patterns: PatternSet
    zernike: ZernikeControls
    waveform: Waveform
    pulse_loop: PulseLoop
    output_failing: bool = False

    @classmethod
    def from_reply(cls, reply: Mapping[str, Any]) -> "State":
        """Builds a State from the decoded reply of a ``state`` request."""
        return cls(
            protocol=reply["protocol"],
            mirror=MirrorDescription(**reply["mirror"]),
            driver=DriverDescription(**reply["driver"]),
            limit=reply["limit"],
            output_limit=reply["output_limit"],
            run_mode=reply["run_mode"],
            run_state=reply["run_state"],
            voltages=list(reply["voltages"]),
            extra_voltages=list(reply["extra_voltages"]),
            groups=[list(g) for g in reply["groups"]],
            current_group=reply["current_group"],
            map=list(reply["map"]),
            codes=None if reply["codes"] is None else list(reply["codes"]),
            patterns=PatternSet(**reply["patterns"]),
            zernike=ZernikeControls(list(reply["zernike"]["coefficients"]), reply["zernike"]["active"]),
            waveform=Waveform(**reply["waveform"]),
            pulse_loop=PulseLoop(**reply["pulse_loop"]),
            output_failing=bool(reply.get("output_failing", False)),
        )


def _array(values: Any, kind: str = "float") -> Any:
    # numpy arrays when numpy is installed, lists otherwise; None (outside the aperture) is NaN.
    try:
        import numpy
    except ImportError:
        return list(values)
    if kind == "int":
        return numpy.asarray(values, dtype=numpy.int64)
    return numpy.asarray([[math.nan if v is None else v for v in row] for row in values]
                         if values and isinstance(values[0], list) else
                         [math.nan if v is None else v for v in values], dtype=float)


@dataclass
class SurfaceFigures:
    """A predicted surface (or reflected wavefront) over the pupil in force, micrometres.

    ``terms_um`` are the twelve Zernike terms (RMS, in :data:`ZERNIKE_TERMS` order, Noll indices
    :data:`ZERNIKE_NOLL`). ``grid_um`` (rows from the lowest y; outside the aperture NaN in a numpy
    array, None in lists) and ``axis_mm`` are there only when the grid was asked for. ``warning`` is set when the predicted
    deflection is beyond the linear model's range.
    """

    quantity: str
    incidence_deg: float
    pupil: Dict[str, Any]
    pv_um: float
    rms_um: float
    peak_um: float
    terms_um: Any
    out_of_range: bool
    warning: Optional[str] = None
    volts: Any = None
    grid_um: Any = None
    axis_mm: Any = None

    @classmethod
    def from_reply(cls, reply: Mapping[str, Any]) -> "SurfaceFigures":
        grid = reply.get("grid")
        return cls(quantity=reply["quantity"], incidence_deg=reply["incidence_deg"], pupil=reply["pupil"],
                   pv_um=reply["pv_um"], rms_um=reply["rms_um"], peak_um=reply["peak_um"],
                   terms_um=_array(reply["terms_um"]), out_of_range=reply["out_of_range"],
                   warning=reply.get("warning"),
                   volts=_array(reply["volts"], "int") if "volts" in reply else None,
                   grid_um=_array(grid["um"]) if grid else None,
                   axis_mm=_array(grid["axis_mm"]) if grid else None)


@dataclass
class VoltageProposal:
    """The voltages ``find_voltages`` proposes and what they are predicted to give.

    ``needs_push`` says the shape needs the sheet pushed away from the electrodes, which a flat
    sheet cannot do; ``bias_volts`` (the mid-range voltage on every actuator) is then the
    starting point that does markedly better (``bias_residual_rms_um``): ask again with
    ``bias=True``.
    """

    volts: Any
    limit: int
    residual_rms_um: float
    requested_rms_um: float
    converged: bool
    range_limited: bool
    needs_push: bool
    from_bias: bool
    applied: bool
    predicted: SurfaceFigures
    bias_volts: Any = None
    bias_residual_rms_um: Optional[float] = None
    warning: Optional[str] = None

    @classmethod
    def from_reply(cls, reply: Mapping[str, Any]) -> "VoltageProposal":
        return cls(volts=_array(reply["volts"], "int"), limit=reply["limit"],
                   residual_rms_um=reply["residual_rms_um"], requested_rms_um=reply["requested_rms_um"],
                   converged=reply["converged"], range_limited=reply["range_limited"],
                   needs_push=reply["needs_push"], from_bias=reply["from_bias"], applied=reply["applied"],
                   predicted=SurfaceFigures.from_reply(reply["predicted"]),
                   bias_volts=_array(reply["bias_volts"], "int") if "bias_volts" in reply else None,
                   bias_residual_rms_um=reply.get("bias_residual_rms_um"), warning=reply.get("warning"))


@dataclass
class LoopState:
    """The adaptive-optics loop (``loop_state``).

    ``phase`` is ``open``, ``calibrating``, ``closed`` or ``optimising``; ``reason`` says why the
    loop last opened or how the last calibration or optimisation ended. ``residual_um`` (wavefront
    RMS, piston and tilt removed) and ``strehl`` are of the last reading (None before one);
    ``metric`` is the sensorless metric of the best shape so far. ``progress`` (0..1) is that of
    a calibration or optimisation under way; ``singular_values`` are the calibration's, largest
    first, of which the control matrix keeps ``modes_kept`` (0: all). ``basis`` is what the
    calibration poked (``actuators`` or ``zernike``; without one, what the next one pokes).
    """

    phase: str
    camera_open: bool
    sensor: str
    reference: bool
    calibrated: bool
    basis: str
    iteration: int
    residual_um: Optional[float]
    strehl: Optional[float]
    metric: Optional[float]
    reason: str
    progress: float
    singular_values: List[float]
    modes_kept: int
    gain: float
    leak: float
    actuators: int

    @classmethod
    def from_reply(cls, reply: Mapping[str, Any]) -> "LoopState":
        return cls(phase=reply["phase"], camera_open=reply["camera_open"], sensor=reply["sensor"],
                   reference=reply["reference"], calibrated=reply["calibrated"],
                   basis=reply["basis"], iteration=int(reply["iteration"]), residual_um=reply["residual_um"],
                   strehl=reply["strehl"], metric=reply["metric"], reason=reply["reason"],
                   progress=reply["progress"], singular_values=list(reply["singular_values"]),
                   modes_kept=reply["modes_kept"], gain=reply["gain"], leak=reply["leak"],
                   actuators=reply["actuators"])


@dataclass
class LoopSlopes:
    """The last reading's slopes per registered sub-aperture (radians of wavefront tilt, +x along
    the sensor's columns, +y down its rows; 0 where ``lit`` is false). numpy arrays when numpy is
    installed."""

    x: Any
    y: Any
    lit: Any


@dataclass
class LoopComparison:
    """The measured interaction matrix against the surface model's prediction:
    ``relative_difference`` = ||measured - model||_F / ||model||_F, ``scale`` the gain that fits
    the model to the measurement best, and the correlation of each actuator's columns."""

    relative_difference: float
    scale: float
    median_correlation: float
    min_correlation: float
    worst_actuator: int
    column_correlation: Any


def _terms(terms: Any) -> Any:
    if isinstance(terms, Mapping):
        return {str(_index(k, "term")): float(v) for k, v in terms.items()}
    tolist = getattr(terms, "tolist", None)
    return [float(v) for v in (tolist() if callable(tolist) else list(terms))]


def default_socket_path() -> str:
    """The socket ZOLT listens on: ``$XDG_RUNTIME_DIR/zolt.sock``, else ``/tmp/zolt-<uid>.sock``."""
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime:
        return os.path.join(runtime, SOCKET_NAME)
    return "/tmp/zolt-%d.sock" % os.getuid()


def _whole_volts(value: Any, where: str) -> int:
    # bool is an int to Python, but True volts is surely a mistake.
    if isinstance(value, bool):
        raise TypeError("the voltage for %s is a bool, not a number" % where)
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise TypeError("the voltage for %s is not a number: %r" % (where, value)) from None
    if not math.isfinite(number):
        raise ValueError("the voltage for %s is not a finite number: %r" % (where, value))
    return int(round(number))


def _index(key: Any, what: str) -> int:
    if isinstance(key, bool):
        raise TypeError("%s numbers must be integers, not %r" % (what, key))
    try:
        index = int(key)
    except (TypeError, ValueError):
        raise TypeError("%s numbers must be integers, not %r" % (what, key)) from None
    if index != key or index < 0:
        raise ValueError("%s numbers are whole numbers from 0, not %r" % (what, key))
    return index


_INTS = {int}
_NUMBERS = {int, float}


def _volts_list(values: Any) -> List[int]:
    # numpy arrays become lists of Python numbers in one call; anything iterable works. The usual
    # cases (all whole numbers, or all finite floats) are checked without a Python-level loop: a
    # closed loop sends a thousand voltages hundreds of times a second.
    tolist = getattr(values, "tolist", None)
    items = tolist() if callable(tolist) else values if type(values) is list else list(values)
    kinds = set(map(type, items))
    if kinds <= _INTS:
        return items
    if kinds <= _NUMBERS and all(map(math.isfinite, items)):
        return list(map(round, items))
    return [v if type(v) is int else _whole_volts(v, "index %d" % i) for i, v in enumerate(items)]


def _whole(value: Any, what: str) -> int:
    # Pattern numbers, delays and Zernike positions are whole: 2.0 is 2, but 2.5 is a mistake.
    if isinstance(value, bool):
        raise TypeError("%s is a bool, not a number" % what)
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise TypeError("%s is not a number: %r" % (what, value)) from None
    if not math.isfinite(number) or number != int(number):
        raise ValueError("%s must be a whole number, not %r" % (what, value))
    return int(number)


def _volts_mapping(values: Mapping[Any, Any], what: str) -> Dict[str, int]:
    result: Dict[str, int] = {}
    for key, v in values.items():
        index = _index(key, what)
        result[str(index)] = _whole_volts(v, "%s %d" % (what, index))
    return result


class Mirror:
    """A connection to a running ZOLT.

    Requests are answered in the order they are sent; each method waits for its reply and raises
    :class:`ZoltError` when ZOLT refuses the request (a refused request changes nothing). Several
    connections may be open at once; ZOLT applies their requests one at a time.
    """

    def __init__(self, sock: socket.socket) -> None:
        self._socket = sock
        self._reader = sock.makefile("rb")

    @classmethod
    def connect(cls, path: Optional[str] = None, timeout: Optional[float] = 30.0) -> "Mirror":
        """Connects to the ZOLT that listens at ``path`` (:func:`default_socket_path` when None).

        ``timeout`` bounds each reply in seconds (None: wait for ever); choosing a driver takes a
        second or more while ZOLT measures its write rate.
        """
        path = path or default_socket_path()
        # In a shared folder such as /tmp another user could have put a socket there.
        info = os.lstat(path)
        if not stat.S_ISSOCK(info.st_mode) or info.st_uid != os.getuid():
            raise ConnectionError("%s is not a socket of this user" % path)
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(timeout)
        try:
            sock.connect(path)
        except OSError:
            sock.close()
            raise
        return cls(sock)

    def close(self) -> None:
        """Closes the connection; voltages already set stay on the mirror."""
        self._reader.close()
        self._socket.close()

    def __enter__(self) -> "Mirror":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    # ---- The protocol ----

    def request(self, cmd: str, **members: Any) -> Dict[str, Any]:
        """Sends one request and returns its decoded reply; raises ZoltError on a refusal."""
        members["cmd"] = cmd
        line = json.dumps(members, separators=(",", ":"), allow_nan=False).encode() + b"\n"
        self._socket.sendall(line)
        reply_line = self._reader.readline()
        if not reply_line:
            raise ConnectionError("ZOLT closed the connection")
        reply = json.loads(reply_line)
        if not reply.get("ok"):
            if "dialog" in reply:
                raise DialogOpenError(reply.get("error", "a dialog is open in the window"), reply["dialog"])
            raise ZoltError(reply.get("error", "request refused"), reply.get("messages", ()))
        return reply

    # ---- Reading ----

    def state(self) -> State:
        """The mirror, driver, limit, run mode, voltages, groups, map and driver codes."""
        return State.from_reply(self.request("state"))

    def list_mirrors(self) -> List[CatalogEntry]:
        """The mirror descriptions of the device folder (what the Mirror Setup page lists)."""
        return [CatalogEntry(**e) for e in self.request("list_mirrors")["mirrors"]]

    def list_drivers(self) -> List[CatalogEntry]:
        """The driver descriptions of the device folder (what the Driver Setup page lists)."""
        return [CatalogEntry(**e) for e in self.request("list_drivers")["drivers"]]

    # ---- Choosing devices ----

    def load_mirror(self, file: str) -> List[str]:
        """Applies a mirror description by file name, as a double click on the Mirror Setup page.

        Returns the messages the window would have shown (empty when there were none).
        """
        return self.request("load_mirror", file=file).get("messages", [])

    def load_driver(self, file: str) -> List[str]:
        """Chooses a driver by file name, as a double click on the Driver Setup page.

        Every channel is set to code 0, the map and the current mirror are applied again, and the
        driver's write rate is measured (about a second). Returns the window's messages.
        """
        return self.request("load_driver", file=file).get("messages", [])

    # ---- Voltages ----

    def set_voltages(self, volts: VoltageValues) -> None:
        """Sets voltages and sends them to the driver before returning.

        ``volts`` is either a sequence (list, tuple, numpy array) with one voltage per actuator,
        optionally followed by one per extra channel, or a mapping ``{index: volts}`` for some of
        them. A voltage for one actuator applies to its whole control group, as a click does; two
        different voltages for one group are refused. Every voltage must lie in 0..the voltage
        limit, or nothing changes.
        """
        if isinstance(volts, Mapping):
            self.request("set_voltages", volts=_volts_mapping(volts, "index"))
        else:
            self.request("set_voltages", volts=_volts_list(volts))

    def set_group_voltages(self, groups: Mapping[int, Volts]) -> None:
        """Sets the voltage of control groups, ``{group: volts}``; group 0 holds unassigned actuators."""
        self.request("set_group_voltages", groups=_volts_mapping(groups, "group"))

    def set_all(self, volts: Volts) -> None:
        """One voltage on every actuator ("Set All"); extra channels keep theirs."""
        self.request("set_all", volts=_whole_volts(volts, "every actuator"))

    def zero(self) -> None:
        """Zero All: 0 V on every actuator and every extra channel."""
        self.request("zero")

    def set_limit(self, volts: Volts) -> None:
        """The voltage limit (1..1000 V). Stored voltages above it are cut to it when written."""
        self.request("set_limit", volts=_whole_volts(volts, "the limit"))

    # ---- Run modes and groups ----

    def set_run_mode(self, mode: str, state: str = "stopped") -> None:
        """Switches the run mode: ``mode`` one of manual, waveform, pulse_loop, pattern_cycle,
        zernike; ``state`` one of stopped, paused, running. Manual and zernike have no running
        state (Zernike shapes are set with :meth:`set_zernike`); stopping the running source
        always works."""
        self.request("set_run_mode", mode=mode, state=state)

    def group_preset(self, preset: str) -> None:
        """A group preset of the Mapping Setup page: ``one_to_one``, ``rings`` or ``clear``."""
        self.request("group_preset", preset=preset)

    # ---- The Generator page ----

    def set_waveform(self, shape: Optional[str] = None, frequency: Optional[float] = None,
                     group: Optional[int] = None, volts: Optional[Volts] = None) -> Waveform:
        """Sets the waveform generator's settings through the Generator page's setters (the page
        and a running waveform follow at once); settings not given keep theirs. ``shape`` is
        sine, triangle or square; ``frequency`` 0.1..1000 Hz (held to the hundredth); ``group``
        1..the last control group; ``volts`` 0..the voltage limit, the peak. A value out of its
        range is refused and nothing changes. Start it with ``set_run_mode("waveform",
        "running")``. Returns the settings with the measured period."""
        members: Dict[str, Any] = {}
        if shape is not None:
            members["shape"] = shape
        if frequency is not None:
            number = float(frequency)
            if not math.isfinite(number):
                raise ValueError("the frequency is not a finite number: %r" % (frequency,))
            members["frequency"] = number
        if group is not None:
            members["group"] = _whole(group, "the waveform group")
        if volts is not None:
            members["volts"] = _whole_volts(volts, "the waveform")
        return Waveform(**self.request("set_waveform", **members)["waveform"])

    def set_pulse_loop(self, volts: Optional[Volts] = None, time_ms: Optional[int] = None,
                       skip_group: Optional[int] = None, skip: Optional[bool] = None,
                       group: Optional[int] = None) -> PulseLoop:
        """Sets the pulse loop's settings through the Generator page's setters; settings not
        given keep theirs. ``volts`` 0..the voltage limit; ``time_ms`` 1 and above (a running
        loop takes it at once); ``skip_group`` and ``group`` (the group pulsed now; the voltages
        change at the next step) 1..the actuator count; ``skip`` whether the skip group is
        skipped. Start it with ``set_run_mode("pulse_loop", "running")``. Returns the settings."""
        members: Dict[str, Any] = {}
        if volts is not None:
            members["volts"] = _whole_volts(volts, "the pulse")
        if time_ms is not None:
            members["time_ms"] = _whole(time_ms, "the pulse time")
        if skip_group is not None:
            members["skip_group"] = _whole(skip_group, "the skip group")
        if skip is not None:
            members["skip"] = bool(skip)
        if group is not None:
            members["group"] = _whole(group, "the pulse group")
        return PulseLoop(**self.request("set_pulse_loop", **members)["pulse_loop"])

    # ---- Patterns ----

    def load_pattern(self, file: str) -> PatternSet:
        """Loads a file of the pattern folder by its bare name (no folder, no ``..``).

        A pattern set (``.pat``, from ``patterns`` in ZOLT's start directory, where the Sequence
        page loads sets) replaces the pattern set, and its first pattern goes onto the mirror. A
        voltage set (``.vlt``, from ``Patterns`` beside the start directory, where the File menu's
        Load Pattern looks) goes onto the mirror and leaves the set alone. Returns the set.
        """
        return PatternSet(**self.request("load_pattern", file=file)["patterns"])

    def apply_pattern(self, index: int) -> None:
        """Puts pattern ``index`` of the set onto the mirror; 1-based, as the window's pattern
        number box counts. Each value goes to the control group of its actuator."""
        self.request("apply_pattern", index=_whole(index, "the pattern number"))

    def save_pattern(self, file: str) -> str:
        """Saves the actuator voltages as a one-pattern set (the File menu's Save Pattern) under
        the bare name ``file`` (ending in ``.pat``) in the pattern folder. An existing file is
        updated in place and replaced whole at once. Returns the path written."""
        return self.request("save_pattern", file=file)["path"]

    def cycle_patterns(self, state: str, delay_ms: Optional[int] = None) -> PatternSet:
        """The Sequence page's cycling buttons: ``state`` one of ``running``, ``paused``,
        ``stopped`` (also puts pattern 1 selected and 0 V on every actuator, as Stop does) or
        ``step`` (the next pattern). ``delay_ms`` (1..100000000) sets the time between patterns
        first. Returns the set with its current pattern."""
        members: Dict[str, Any] = {"state": state}
        if delay_ms is not None:
            members["delay_ms"] = _whole(delay_ms, "the cycling delay")
        return PatternSet(**self.request("cycle_patterns", **members)["patterns"])

    # ---- Zernike ----

    def set_zernike(self, coefficients: Union[Sequence[int], Mapping[int, int], Any]) -> List[int]:
        """Sets Zernike sliders and puts the resulting shape onto the mirror at once.

        ``coefficients`` is a sequence for the first sliders (at most 12, in the window's order,
        see :class:`ZernikeControls`) or a mapping ``{slider: value}`` with sliders 0..11; sliders
        not given keep their values. Values are whole numbers in -200..200. The first call after
        other voltage changes takes the present voltages as the base, as the first slider move
        does. Needs a circular-actuator mirror with one-to-one groups. Returns all twelve values.
        """
        if isinstance(coefficients, Mapping):
            values: Any = {str(_index(k, "slider")): _whole(v, "slider %s" % k)
                           for k, v in coefficients.items()}
        else:
            tolist = getattr(coefficients, "tolist", None)
            items = tolist() if callable(tolist) else list(coefficients)
            values = [_whole(v, "slider %d" % i) for i, v in enumerate(items)]
        return self.request("set_zernike", coefficients=values)["zernike"]["coefficients"]

    # ---- Surface ----

    def surface(self, volts: Optional[Any] = None, grid: bool = False,
                quantity: Optional[str] = None) -> SurfaceFigures:
        """The predicted surface for the present voltages, or for ``volts`` (one per actuator,
        nothing applied), over the pupil the Surface window stores for the mirror. ``quantity``
        is ``"surface"`` or ``"wavefront"`` (2 x surface x cos of the angle of incidence); the
        window's choice when not given. ``grid=True`` adds the whole grid. Arrays are numpy
        arrays when numpy is installed."""
        members: Dict[str, Any] = {}
        if volts is not None:
            members["volts"] = _volts_list(volts)
        if grid:
            members["grid"] = True
        if quantity is not None:
            members["quantity"] = quantity
        return SurfaceFigures.from_reply(self.request("surface", **members))

    def find_voltages(self, terms: Any, apply: bool = False, bias: bool = False,
                      quantity: Optional[str] = None) -> VoltageProposal:
        """The voltages whose predicted surface comes closest to Zernike ``terms`` (micrometres
        RMS over the pupil; a sequence for the first terms or a mapping ``{term: um}``, terms
        0..11 in :data:`ZERNIKE_TERMS` order), within the voltage limit. Nothing is applied unless
        ``apply=True``. ``bias=True`` starts from the mid-range voltage on every actuator when the
        shape needs a push (the terms are then added to the bias's surface)."""
        members: Dict[str, Any] = {"terms": _terms(terms)}
        if apply:
            members["apply"] = True
        if bias:
            members["bias"] = True
        if quantity is not None:
            members["quantity"] = quantity
        return VoltageProposal.from_reply(self.request("find_voltages", **members))

    # ---- The adaptive-optics loop ----
    # Calibration, the closed loop and optimisation run on the loop's own thread: their requests
    # return at once, and loop_state (or wait_loop) tells how they go.

    def loop_open_camera(self, sensor: Optional[str] = None) -> Dict[str, Any]:
        """Opens the camera (libpanx) for the loop; ``sensor`` ``"shack-hartmann"`` or
        ``"focal-spot"`` chooses the sensor first. Returns the sensor and the frame size."""
        members: Dict[str, Any] = {}
        if sensor is not None:
            members["sensor"] = sensor
        reply = self.request("loop_open_camera", **members)
        return {"sensor": reply["sensor"], "width": reply["width"], "height": reply["height"]}

    def loop_close_camera(self) -> None:
        """Opens the loop and closes the camera."""
        self.request("loop_close_camera")

    def loop_reference(self) -> int:
        """Registers the Shack-Hartmann sensor on the next frame (the mirror flat). Returns the
        number of sub-apertures registered."""
        return self.request("loop_reference")["subapertures"]

    def loop_calibrate(self, bias: Optional[float] = None, poke: Optional[float] = None,
                       wait: bool = True, timeout: float = 300.0,
                       basis: Optional[str] = None) -> LoopState:
        """Push-pull calibration of every actuator about ``bias`` volts (a fifth of the limit when not
        given) with ``poke`` volts (a tenth of the limit). ``basis`` is what is poked: "actuators"
        (each on its own) or "zernike" (each Zernike mode of ZOLT.ini [Loop] PokeModes, as the
        mirror reaches it); not given: [Loop] PokeBasis. With ``wait`` returns once it ended."""
        members: Dict[str, Any] = {}
        if basis is not None:
            members["basis"] = basis
        if bias is not None:
            members["bias"] = float(bias)
        if poke is not None:
            members["poke"] = float(poke)
        self.request("loop_calibrate", **members)
        return self.wait_loop(timeout) if wait else self.loop_state()

    def loop_cancel(self) -> None:
        """Stops a calibration or optimisation; the mirror gets its voltages of before."""
        self.request("loop_cancel")

    def loop_close(self, gain: Optional[float] = None, leak: Optional[float] = None,
                   modes_kept: Optional[int] = None) -> None:
        """Closes the loop (gain, leak and modes kept set first when given)."""
        self.request("loop_close", **_loop_tuning(gain, leak, modes_kept))

    def loop_open(self) -> LoopState:
        """Opens the loop; the mirror keeps its voltages."""
        self.request("loop_open")
        return self.loop_state()

    def loop_set(self, gain: Optional[float] = None, leak: Optional[float] = None,
                 modes_kept: Optional[int] = None) -> None:
        """Gain (0, 1], leak [0, 1) and the modes the control matrix keeps (0: all), at once."""
        self.request("loop_set", **_loop_tuning(gain, leak, modes_kept))

    def loop_state(self) -> LoopState:
        """The loop's phase, iteration, residual, Strehl, reason, progress and calibration."""
        return LoopState.from_reply(self.request("loop_state"))

    def wait_loop(self, timeout: float = 300.0, poll: float = 0.05) -> LoopState:
        """Waits until the loop is open again (a calibration or optimisation ended); its state."""
        import time
        end = time.monotonic() + timeout
        while True:
            state = self.loop_state()
            if state.phase == "open":
                return state
            if time.monotonic() > end:
                raise ZoltError("the loop is still %s after %g s" % (state.phase, timeout))
            time.sleep(poll)

    def loop_slopes(self) -> LoopSlopes:
        """The last reading's slopes as arrays."""
        reply = self.request("loop_slopes")
        return LoopSlopes(x=_array(reply["x"]), y=_array(reply["y"]), lit=_array(reply["lit"], "int"))

    def loop_save_flat(self, file: str) -> str:
        """Saves the flat (the voltages of the last closed loop) as a one-pattern file under the
        bare name ``file`` (ending in ``.pat``) in the pattern folder. Returns the path."""
        return self.request("loop_save_flat", file=file)["path"]

    def loop_save_calibration(self, file: str) -> str:
        """Saves the calibration as ``file`` (a bare name ending in ``.cal``) in the
        ``Calibrations`` folder of ZOLT's working directory. Returns the path."""
        return self.request("loop_save_calibration", file=file)["path"]

    def loop_load_calibration(self, file: str) -> str:
        """Loads a calibration saved with :meth:`loop_save_calibration`; one made on another
        mirror, driver, map, groups or sensor geometry is refused with the reason."""
        return self.request("loop_load_calibration", file=file)["path"]

    def loop_optimise(self, modes: Optional[Sequence[int]] = None, images_per_mode: Optional[int] = None,
                      amplitude_um: Optional[float] = None, wait: bool = True,
                      timeout: float = 300.0) -> LoopState:
        """Sensorless modal optimisation of Zernike ``modes`` (Noll indices 2..36), each tried at
        ``images_per_mode`` amplitudes (>= 3) up to ``amplitude_um`` micrometres RMS. With
        ``wait`` returns once it ended (the best shape then stays on the mirror)."""
        members: Dict[str, Any] = {}
        if modes is not None:
            members["modes"] = [_whole(m, "Zernike mode") for m in modes]
        if images_per_mode is not None:
            members["images_per_mode"] = _whole(images_per_mode, "images per mode")
        if amplitude_um is not None:
            members["amplitude_um"] = float(amplitude_um)
        self.request("loop_optimise", **members)
        return self.wait_loop(timeout) if wait else self.loop_state()

    def loop_compare_model(self) -> LoopComparison:
        """The measured interaction matrix against the surface model's prediction."""
        reply = self.request("loop_compare_model")
        return LoopComparison(relative_difference=reply["relative_difference"], scale=reply["scale"],
                              median_correlation=reply["median_correlation"],
                              min_correlation=reply["min_correlation"], worst_actuator=reply["worst_actuator"],
                              column_correlation=_array(reply["column_correlation"]))


def _loop_tuning(gain: Optional[float], leak: Optional[float], modes_kept: Optional[int]) -> Dict[str, Any]:
    members: Dict[str, Any] = {}
    if gain is not None:
        members["gain"] = float(gain)
    if leak is not None:
        members["leak"] = float(leak)
    if modes_kept is not None:
        members["modes_kept"] = _whole(modes_kept, "modes kept")
    return members


# ---- zoltctl ----


def _pairs(texts: Iterable[str], what: str, unit: str = "VOLTS") -> Dict[int, float]:
    pairs: Dict[int, float] = {}
    for text in texts:
        key, sep, value = text.partition("=")
        if not sep:
            raise ValueError("expected %s=%s, got %r" % (what.upper(), unit, text))
        try:
            index, volts = int(key), float(value)
        except ValueError:
            raise ValueError("expected %s=%s with numbers, got %r" % (what.upper(), unit, text)) from None
        if index in pairs:
            raise ValueError("%s %d is given twice" % (what, index))
        pairs[index] = volts
    return pairs


def _print_state(state: State) -> None:
    mirror, driver = state.mirror, state.driver
    print("mirror:     %s (%s), %d actuators, %d extra channels"
          % (mirror.name, mirror.file or "no file", mirror.actuators, mirror.extra_channels))
    print("driver:     %s (%s), %d channels, %d V / code %d"
          % (driver.name, driver.type, driver.channels, driver.max_voltage, driver.max_code))
    print("limit:      %d V (output %d V)" % (state.limit, state.output_limit))
    print("run mode:   %s, %s" % (state.run_mode, state.run_state))
    print("voltages:   %s" % " ".join(str(v) for v in state.voltages))
    if state.extra_voltages:
        print("extra:      %s" % " ".join(str(v) for v in state.extra_voltages))
    if state.codes is not None:
        print("codes:      %s" % " ".join(str(c) for c in state.codes))
    patterns = state.patterns
    print("patterns:   %s, %d patterns, pattern %d, delay %d ms"
          % (patterns.file or "no set loaded", patterns.count, patterns.current, patterns.delay_ms))
    print("zernike:    %s%s" % (" ".join(str(c) for c in state.zernike.coefficients),
                                "" if state.zernike.active else " (inactive)"))
    _print_waveform(state.waveform)
    _print_pulse_loop(state.pulse_loop)


def _print_waveform(wave: Waveform) -> None:
    measured = ("no period measured" if wave.measured_period is None
                else "measured period %.4g s (%d periods)" % (wave.measured_period, wave.periods))
    print("waveform:   %s, %.2f Hz, group %d, %d V; %s"
          % (wave.shape, wave.frequency, wave.group, wave.volts, measured))


def _print_pulse_loop(pulse: PulseLoop) -> None:
    print("pulse loop: %d V, %d ms, group %d, skip group %d%s"
          % (pulse.volts, pulse.time_ms, pulse.group, pulse.skip_group, "" if pulse.skip else " (off)"))


# zoltctl's cycling actions and the states they ask for.
_CYCLE_STATES = {"run": "running", "pause": "paused", "stop": "stopped", "step": "step"}


def _print_figures(figures: SurfaceFigures) -> None:
    pupil = figures.pupil
    where = "whole aperture" if pupil.get("whole_aperture") else "pupil %g mm at (%g, %g) mm" % (
        pupil["diameter_mm"], pupil["offset_x_mm"], pupil["offset_y_mm"])
    print("%s over the %s: PV %.3f um, RMS %.3f um, peak deflection %.3f um"
          % (figures.quantity, where, figures.pv_um, figures.rms_um, figures.peak_um))
    for k, value in enumerate(figures.terms_um):
        print("Z%-2d %-13s %9.4f um" % (ZERNIKE_NOLL[k], ZERNIKE_TERMS[k], value))
    if figures.warning:
        print("warning: %s" % figures.warning)


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="zoltctl",
        description="Drive a running ZOLT. Indices count from 0 (the window shows index + 1).")
    parser.add_argument("--socket", help="the socket ZOLT listens on (default: %(default)s)",
                        default=default_socket_path())
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for a reply")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    state = commands.add_parser("state", help="show mirror, driver, limit, voltages and codes")
    state.add_argument("--json", action="store_true", help="print the reply as JSON")
    commands.add_parser("mirrors", help="list the mirror descriptions")
    commands.add_parser("drivers", help="list the driver descriptions")
    load_mirror = commands.add_parser("load-mirror", help="apply a mirror description")
    load_mirror.add_argument("file")
    load_driver = commands.add_parser("load-driver", help="choose a driver description")
    load_driver.add_argument("file")
    set_ = commands.add_parser("set", help="set actuator voltages: INDEX=VOLTS ...")
    set_.add_argument("pairs", nargs="+", metavar="INDEX=VOLTS")
    set_groups = commands.add_parser("set-groups", help="set control group voltages: GROUP=VOLTS ...")
    set_groups.add_argument("pairs", nargs="+", metavar="GROUP=VOLTS")
    set_all = commands.add_parser("set-all", help="one voltage on every actuator")
    set_all.add_argument("volts", type=float)
    commands.add_parser("zero", help="0 V on every actuator and extra channel")
    limit = commands.add_parser("limit", help="set the voltage limit")
    limit.add_argument("volts", type=float)
    run_mode = commands.add_parser("run-mode", help="switch the run mode")
    run_mode.add_argument("mode")
    run_mode.add_argument("state", nargs="?", default="stopped")
    preset = commands.add_parser("group-preset", help="one_to_one, rings or clear")
    preset.add_argument("preset")
    load_pattern = commands.add_parser("load-pattern", help="load a .pat set or .vlt voltage file")
    load_pattern.add_argument("name")
    apply_pattern = commands.add_parser("apply-pattern", help="put pattern N (from 1) onto the mirror")
    apply_pattern.add_argument("number", type=int)
    save_pattern = commands.add_parser("save-pattern", help="save the voltages as a .pat file")
    save_pattern.add_argument("name")
    cycle = commands.add_parser("cycle", help="pattern cycling: run, pause, stop or step")
    cycle.add_argument("action", choices=sorted(_CYCLE_STATES))
    cycle.add_argument("--delay", type=int, metavar="MS", help="milliseconds between patterns")
    zernike = commands.add_parser("zernike", help="Zernike slider values C1 C2 ... (up to 12)")
    zernike.add_argument("coefficients", nargs="+", type=int, metavar="C")
    waveform = commands.add_parser("waveform", help="set and show the waveform generator's settings")
    waveform.add_argument("--shape", choices=("sine", "triangle", "square"))
    waveform.add_argument("--frequency", type=float, metavar="HZ")
    waveform.add_argument("--group", type=int)
    waveform.add_argument("--volts", type=float)
    pulse = commands.add_parser("pulse-loop", help="set and show the pulse loop's settings")
    pulse.add_argument("--volts", type=float)
    pulse.add_argument("--time", type=int, metavar="MS", dest="time_ms")
    pulse.add_argument("--skip-group", type=int)
    pulse.add_argument("--skip", choices=("on", "off"))
    pulse.add_argument("--group", type=int)
    surface = commands.add_parser("surface", help="predicted PV, RMS, peak and Zernike terms")
    surface.add_argument("--volts", type=float, nargs="+", metavar="V", help="one per actuator")
    surface.add_argument("--quantity", choices=("surface", "wavefront"))
    surface.add_argument("--json", action="store_true", help="the reply as JSON, with the grid")
    find = commands.add_parser("find-voltages", help="voltages for Zernike terms TERM=UM ... (terms 0..11)")
    find.add_argument("pairs", nargs="+", metavar="TERM=UM")
    find.add_argument("--apply", action="store_true", help="put the voltages on the mirror")
    find.add_argument("--bias", action="store_true", help="start from the mid-range bias")
    find.add_argument("--quantity", choices=("surface", "wavefront"))
    return parser


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The ``zoltctl`` tool. Exit codes: 0 done, 1 refused by ZOLT, 2 bad arguments, 3 no ZOLT,
    4 a dialog is open in ZOLT's window (nothing was done)."""
    args = _parser().parse_args(argv)
    try:
        mirror = Mirror.connect(args.socket, args.timeout)
    except OSError as error:
        print("zoltctl: cannot connect to ZOLT at %s: %s" % (args.socket, error), file=sys.stderr)
        return 3
    messages: List[str] = []
    try:
        with mirror:
            if args.command == "state":
                if args.json:
                    print(json.dumps(mirror.request("state"), indent=1))
                else:
                    _print_state(mirror.state())
            elif args.command in ("mirrors", "drivers"):
                entries = mirror.list_mirrors() if args.command == "mirrors" else mirror.list_drivers()
                for entry in entries:
                    print("%s\t%s" % (entry.file, entry.name))
            elif args.command == "load-mirror":
                messages = mirror.load_mirror(args.file)
            elif args.command == "load-driver":
                messages = mirror.load_driver(args.file)
            elif args.command == "set":
                mirror.set_voltages(_pairs(args.pairs, "index"))
            elif args.command == "set-groups":
                mirror.set_group_voltages(_pairs(args.pairs, "group"))
            elif args.command == "set-all":
                mirror.set_all(args.volts)
            elif args.command == "zero":
                mirror.zero()
            elif args.command == "limit":
                mirror.set_limit(args.volts)
            elif args.command == "run-mode":
                mirror.set_run_mode(args.mode, args.state)
            elif args.command == "group-preset":
                mirror.group_preset(args.preset)
            elif args.command == "load-pattern":
                patterns = mirror.load_pattern(args.name)
                print("%s: %d patterns, pattern %d" % (patterns.file, patterns.count, patterns.current))
            elif args.command == "apply-pattern":
                mirror.apply_pattern(args.number)
            elif args.command == "save-pattern":
                print(mirror.save_pattern(args.name))
            elif args.command == "cycle":
                patterns = mirror.cycle_patterns(_CYCLE_STATES[args.action], args.delay)
                print("pattern %d of %d, delay %d ms" % (patterns.current, patterns.count, patterns.delay_ms))
            elif args.command == "zernike":
                print(" ".join(str(c) for c in mirror.set_zernike(args.coefficients)))
            elif args.command == "waveform":
                _print_waveform(mirror.set_waveform(args.shape, args.frequency, args.group, args.volts))
            elif args.command == "pulse-loop":
                skip = None if args.skip is None else args.skip == "on"
                _print_pulse_loop(mirror.set_pulse_loop(args.volts, args.time_ms, args.skip_group, skip,
                                                        args.group))
            elif args.command == "surface":
                if args.json:
                    members: Dict[str, Any] = {"grid": True}
                    if args.volts:
                        members["volts"] = _volts_list(args.volts)
                    if args.quantity:
                        members["quantity"] = args.quantity
                    print(json.dumps(mirror.request("surface", **members)))
                else:
                    _print_figures(mirror.surface(args.volts, quantity=args.quantity))
            elif args.command == "find-voltages":
                found = mirror.find_voltages(_pairs(args.pairs, "term", "UM"), args.apply, args.bias, args.quantity)
                print(" ".join(str(v) for v in found.volts))
                print("residual RMS %.3f um of %.3f um asked for (0..%d V)%s"
                      % (found.residual_rms_um, found.requested_rms_um, found.limit,
                         ", applied" if found.applied else ""))
                if found.needs_push and not found.from_bias:
                    print("the shape needs a push: --bias starts from %d V on every actuator (residual %.3f um)"
                          % (found.bias_volts[0], found.bias_residual_rms_um))
                if found.warning:
                    print("warning: %s" % found.warning)
    except DialogOpenError as error:
        print("zoltctl: %s" % error, file=sys.stderr)
        return 4
    except ZoltError as error:
        for text in error.messages:
            print(text, file=sys.stderr)
        print("zoltctl: %s" % error, file=sys.stderr)
        return 1
    except (TypeError, ValueError) as error:
        print("zoltctl: %s" % error, file=sys.stderr)
        return 2
    except OSError as error:
        print("zoltctl: %s" % error, file=sys.stderr)
        return 3
    for text in messages:
        print(text, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
