"""The simulated camera, for tests and demos.

libixsim is the camera's firmware as the library expects it: a register file
per video source, both faces (WinUSB and the driver), USB descriptors, data
blocks, and frames (a rendered near-infrared eye on source 0, a colour
pattern on source 1, or frames queued byte for byte). It plugs into the
stand-in platform's device bus inside this process, so that a Camera opened
while it is plugged in talks to it. Everything here exists only where the
stand-in platform does (not on Windows).

    with ixcam.sim.SimulatedCamera(seed=1) as sim, ixcam.Camera() as cam:
        sim.set_eye(center=(640, 512), distance=128)
        ...
"""
from __future__ import annotations

import ctypes
import enum
from dataclasses import dataclass
from typing import Callable, List, Optional, Tuple

import numpy as np

from . import _library
from .images import BytesLike, as_bytes

WINUSB = 1
DRIVER = 2


class EventKind(enum.IntEnum):
    CTRL_GET = 1
    CTRL_SET = 2
    DATA_BLOCK = 3
    FRAME_READ = 4
    DESCRIPTOR = 5
    DEVICE_INFO = 6


class _Eye(ctypes.Structure):
    _fields_ = [("present", ctypes.c_int32), ("centerX", ctypes.c_int32), ("centerY", ctypes.c_int32),
                ("pupilRadius", ctypes.c_int32), ("irisRadius", ctypes.c_int32), ("distance", ctypes.c_int32)]


class _Event(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_uint32), ("face", ctypes.c_uint32), ("control", ctypes.c_uint16),
                ("value", ctypes.c_uint16), ("length", ctypes.c_uint32), ("wire", ctypes.c_uint8 * 8),
                ("ok", ctypes.c_uint32)]


@dataclass(frozen=True)
class Eye:
    """The eye in view of source 0, in sensor pixels (1280 x 1024)."""
    present: bool = True
    center_x: int = 640
    center_y: int = 512
    pupil_radius: int = 48
    iris_radius: int = 120
    distance: int = 128     # what the distance sensor reads


@dataclass(frozen=True)
class Event:
    """One request the camera saw, from its wire log."""
    kind: EventKind
    face: int
    control: int
    value: int
    length: int
    wire: bytes
    ok: bool


_bound = False


def _sim() -> ctypes.CDLL:
    global _bound
    lib = _library.companion("ixsim")
    if not _bound:
        p, vp, u16, u32, i32 = _library.proto, ctypes.c_void_p, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int
        p(lib, "ixsim_create", vp, u32)
        p(lib, "ixsim_destroy", None, vp)
        p(lib, "ixsim_plug", i32, vp, i32)
        p(lib, "ixsim_unplug", None, vp)
        p(lib, "ixsim_set_busy", None, vp, i32, i32)
        p(lib, "ixsim_get_register", u16, vp, i32, u16)
        p(lib, "ixsim_set_register", None, vp, i32, u16, u16)
        p(lib, "ixsim_get_block", i32, vp, u16, vp)
        p(lib, "ixsim_log_size", ctypes.c_size_t, vp)
        p(lib, "ixsim_log_get", i32, vp, ctypes.c_size_t, ctypes.POINTER(_Event))
        p(lib, "ixsim_log_clear", None, vp)
        p(lib, "ixsim_queue_frame", i32, vp, vp, ctypes.c_size_t)
        p(lib, "ixsim_set_eye", None, vp, ctypes.POINTER(_Eye))
        p(lib, "ixsim_get_eye", None, vp, ctypes.POINTER(_Eye))
        p(lib, "ixsim_fail", None, vp, u32, u32)
        p(lib, "ixsim_render_frame", ctypes.c_size_t, vp, vp, ctypes.c_size_t)
        p(lib, "ixsim_encode_mjpeg", ctypes.c_size_t, vp, u32, u32, vp, vp, ctypes.c_size_t)
        p(lib, "ixsim_frames_delivered", ctypes.c_uint64, vp)
        p(lib, "ixsim_get_source_sensor_register", u16, vp, i32, u16)
        p(lib, "ixsim_set_sensor_register", None, vp, i32, u16, u16)
        p(lib, "ixsim_device_path", ctypes.POINTER(ctypes.c_uint16), vp, i32)
        _bound = True
    return lib


def _platform() -> ctypes.CDLL:
    return _library.companion("ixplatform")


class SimulatedCamera:
    """One simulated camera, plugged in on the given faces (WINUSB, DRIVER or
    both OR-ed) unless plug is False. A with-block destroys it at its end
    (which pulls the cable first)."""

    def __init__(self, seed: int = 1, faces: int = WINUSB, plug: bool = True):
        self._lib = _sim()
        self._cam = self._lib.ixsim_create(seed)
        if not self._cam:
            raise MemoryError("the simulated camera could not be created")
        self.faces = faces
        if plug:
            self.plug(faces)

    def _handle(self) -> int:
        if not self._cam:
            raise RuntimeError("the simulated camera was destroyed")
        return self._cam

    def close(self) -> None:
        """Destroys the camera (unplugging it first). Idempotent."""
        if self._cam:
            self._lib.ixsim_destroy(self._cam)
            self._cam = None

    def __enter__(self) -> "SimulatedCamera":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    # -- cable and faces ---------------------------------------------------

    def plug(self, faces: Optional[int] = None) -> None:
        """Publishes the camera on the bus, as plugging in the cable would."""
        if faces is not None:
            self.faces = faces
        if self._lib.ixsim_plug(self._handle(), self.faces) != 0:
            raise RuntimeError("the simulated camera could not be plugged in")

    def unplug(self) -> None:
        """Cable pulled: every open handle fails from now on."""
        self._lib.ixsim_unplug(self._handle())

    def set_busy(self, busy: bool = True, faces: Optional[int] = None) -> None:
        """Opening those faces is refused with access denied (another program holds the camera)."""
        self._lib.ixsim_set_busy(self._handle(), self.faces if faces is None else faces, 1 if busy else 0)

    def device_path(self, face: int = WINUSB) -> Optional[str]:
        ptr = self._lib.ixsim_device_path(self._handle(), face)
        return _library.read_utf16z(ptr) if ptr else None

    # -- the scene ------------------------------------------------------------

    @property
    def eye(self) -> Eye:
        e = _Eye()
        self._lib.ixsim_get_eye(self._handle(), ctypes.byref(e))
        return Eye(bool(e.present), e.centerX, e.centerY, e.pupilRadius, e.irisRadius, e.distance)

    @eye.setter
    def eye(self, eye: Optional[Eye]) -> None:
        e = _Eye()
        if eye is not None and eye.present:
            e.present, e.centerX, e.centerY = 1, eye.center_x, eye.center_y
            e.pupilRadius, e.irisRadius, e.distance = eye.pupil_radius, eye.iris_radius, eye.distance
        elif eye is not None:
            e.distance = eye.distance
        self._lib.ixsim_set_eye(self._handle(), ctypes.byref(e))

    def set_eye(self, center: Optional[Tuple[int, int]] = None, pupil_radius: Optional[int] = None,
                iris_radius: Optional[int] = None, distance: Optional[int] = None) -> Eye:
        """Moves the eye (sensor pixels of source 0); what is not given stays. Returns the new eye."""
        now = self.eye
        base = now if now.present else Eye(distance=now.distance)
        cx, cy = center if center is not None else (base.center_x, base.center_y)
        eye = Eye(True, cx, cy, base.pupil_radius if pupil_radius is None else pupil_radius,
                  base.iris_radius if iris_radius is None else iris_radius,
                  base.distance if distance is None else distance)
        self.eye = eye
        return eye

    def remove_eye(self, distance: Optional[int] = None) -> None:
        """No eye in view (the distance sensor then reads distance, if given)."""
        self.eye = Eye(present=False, distance=self.eye.distance if distance is None else distance)

    # -- registers and blocks ---------------------------------------------------

    def register(self, control: int, source: int = 0) -> int:
        """A camera register (camera control number) as the camera holds it."""
        return self._lib.ixsim_get_register(self._handle(), source, control)

    def set_register(self, control: int, value: int, source: int = 0) -> None:
        self._lib.ixsim_set_register(self._handle(), source, control, value)

    def sensor_register(self, reg: int, source: int = 0) -> int:
        """A sensor register of one source (53: gain)."""
        return self._lib.ixsim_get_source_sensor_register(self._handle(), source, reg)

    def set_sensor_register(self, reg: int, value: int, source: int = 0) -> None:
        self._lib.ixsim_set_sensor_register(self._handle(), source, reg, value)

    def block(self, control: int) -> Optional[bytes]:
        """The last 256-byte data block received for a camera control, or None."""
        out = (ctypes.c_uint8 * 256)()
        if self._lib.ixsim_get_block(self._handle(), control, out) != 0:
            return None
        return bytes(out)

    # -- the wire log -----------------------------------------------------------

    def log(self, kind: Optional[int] = None) -> List[Event]:
        """Every request since the last clear_log(), in order (only those of one kind, if given)."""
        h = self._handle()
        out: List[Event] = []
        e = _Event()
        for i in range(self._lib.ixsim_log_size(h)):
            if self._lib.ixsim_log_get(h, i, ctypes.byref(e)) != 0:
                break
            if kind is None or e.kind == kind:
                out.append(Event(EventKind(e.kind), e.face, e.control, e.value, e.length, bytes(e.wire), bool(e.ok)))
        return out

    def clear_log(self) -> None:
        self._lib.ixsim_log_clear(self._handle())

    # -- frames and faults --------------------------------------------------------

    def queue_frame(self, frame: BytesLike) -> None:
        """Delivers these exact bytes as a coming frame (first in, first out)."""
        data = as_bytes(frame)
        if self._lib.ixsim_queue_frame(self._handle(), data.ctypes.data, data.size) != 0:
            raise RuntimeError("the frame could not be queued")

    def render_frame(self, capacity: int = 16 << 20) -> bytes:
        """The frame the camera would deliver next, without consuming a queued one."""
        buf = np.empty(capacity, np.uint8)
        n = self._lib.ixsim_render_frame(self._handle(), buf.ctypes.data, capacity)
        if n == 0:
            raise RuntimeError("no frame: capture is off, or the frame exceeds the capacity")
        return buf[:n].tobytes()

    @property
    def frames_delivered(self) -> int:
        return self._lib.ixsim_frames_delivered(self._handle())

    def fail(self, kind: int, count: int = 1) -> None:
        """The next count requests of this kind (EventKind) fail as a device's would."""
        self._lib.ixsim_fail(self._handle(), int(kind), count)


def encode_mjpeg(yuy2: BytesLike, width: int, height: int, quant=None) -> bytes:
    """A YUY2 picture (top row first) as the camera's compressed frame, made by
    libjpeg; quant: 128 zig-zag entries (luminance, then chrominance) or None
    for the tables of quality 75."""
    lib = _sim()
    data = as_bytes(yuy2, "picture")
    if width % 2 or data.size != width * height * 2:
        raise ValueError(f"a {width} x {height} YUY2 picture has {width * height * 2} bytes and an even width")
    q = None
    if quant is not None:
        q = np.ascontiguousarray(quant, dtype=np.uint16)
        if q.size != 128:
            raise ValueError("quant holds 128 entries")
    capacity = width * height * 4 + 4096
    out = np.empty(capacity, np.uint8)
    n = lib.ixsim_encode_mjpeg(data.ctypes.data, width, height, None if q is None else q.ctypes.data,
                               out.ctypes.data, capacity)
    if n == 0:
        raise RuntimeError("the picture could not be encoded")
    return out[:n].tobytes()


# -- the stand-in platform's hooks ---------------------------------------------

def fail_allocations(skip: int, count: int) -> None:
    """After skip allocations of the library succeed, the next count fail."""
    _platform().ixplat_fail_allocations(skip, count)


def fail_call(function: str, skip: int = 0, count: int = 1, error: int = 31) -> None:
    """After skip calls of the named platform function pass, the next count fail with error (Windows code)."""
    _platform().ixplat_fail_call(function.encode(), skip, count, error)


_clock_keep = None


def set_clock(counter: Optional[Callable[[], int]], frequency: int = 1000) -> None:
    """The performance counter the library times with: counter() returns counts
    of frequency per second; None: the monotonic clock again."""
    global _clock_keep
    if counter is None:
        _platform().ixplat_set_clock(_library.ClockCounter(), 1, None)
        _clock_keep = None
        return
    callback = _library.ClockCounter(lambda _ctx: int(counter()))
    _platform().ixplat_set_clock(callback, frequency, None)
    _clock_keep = callback


def reset_platform() -> None:
    """Every platform hook back to its default (faults, clock, debug sink)."""
    global _clock_keep
    from . import trace
    _platform().ixplat_reset()
    _clock_keep = None
    trace._current = None
