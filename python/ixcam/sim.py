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

Source 0 shows the plain eye unless a scene is chosen: SimulatedCamera(scene=
"realistic") shows a realistic near-infrared eye scripted over time, or
set_person() holds one in a fixed pose. truth() tells, for the last frame
drawn, where the pupil, iris, lids and glints were, with a class map of
every pixel (CLASS_* values).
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


class _Person(ctypes.Structure):
    _fields_ = [("seed", ctypes.c_uint32), ("eye", ctypes.c_int32), ("present", ctypes.c_int32),
                ("centerX", ctypes.c_double), ("centerY", ctypes.c_double), ("irisRadius", ctypes.c_double),
                ("gazeX", ctypes.c_double), ("gazeY", ctypes.c_double), ("roll", ctypes.c_double),
                ("upperLid", ctypes.c_double), ("lowerLid", ctypes.c_double), ("blink", ctypes.c_double),
                ("pupilRatio", ctypes.c_double), ("defocus", ctypes.c_double), ("distance", ctypes.c_int32),
                ("illuminators", ctypes.c_int32)]


class _Ellipse(ctypes.Structure):
    _fields_ = [(n, ctypes.c_double) for n in ("cx", "cy", "rx", "ry", "angle")]


class _Lid(ctypes.Structure):
    _fields_ = [(n, ctypes.c_double) for n in ("ox", "oy", "angle", "halfWidth", "apex", "tilt")]


class _Truth(ctypes.Structure):
    _fields_ = [("frame", ctypes.c_uint64), ("space", ctypes.c_int32), ("width", ctypes.c_uint32),
                ("height", ctypes.c_uint32), ("realistic", ctypes.c_int32), ("present", ctypes.c_int32),
                ("open", ctypes.c_int32), ("blinking", ctypes.c_int32), ("distance", ctypes.c_int32),
                ("seed", ctypes.c_uint32), ("eye", ctypes.c_int32), ("pupil", _Ellipse), ("iris", _Ellipse),
                ("upperLid", _Lid), ("lowerLid", _Lid), ("glintCount", ctypes.c_int32),
                ("glintX", ctypes.c_double * 2), ("glintY", ctypes.c_double * 2), ("glintRadius", ctypes.c_double),
                ("pupilRatio", ctypes.c_double), ("blur", ctypes.c_double)]


RIGHT_EYE, LEFT_EYE = 0, 1
TRUTH_SENSOR, TRUTH_FRAME = 0, 1
CLASS_SKIN, CLASS_SCLERA, CLASS_IRIS, CLASS_PUPIL = 1, 2, 3, 4
CLASS_IRIS_LID, CLASS_IRIS_LASH, CLASS_IRIS_GLINT, CLASS_PUPIL_LID, CLASS_PUPIL_GLINT = 5, 6, 7, 8, 9


@dataclass(frozen=True)
class Person:
    """A realistic eye in a fixed pose (sensor pixels, radians, y down); see
    ixsim_person in ixsim.h. Person.normal(seed) is a normal pose of that person."""
    seed: int = 1
    eye: int = RIGHT_EYE
    present: bool = True
    center_x: float = 640.0
    center_y: float = 512.0
    iris_radius: float = 0.0      # 0: the person's own
    gaze_x: float = 0.0
    gaze_y: float = 0.0
    roll: float = 0.0
    upper_lid: float = 0.8
    lower_lid: float = 1.0
    blink: float = 0.0
    pupil_ratio: float = 0.0      # 0: follows the IR level
    defocus: float = -1.0         # negative: from the distance
    distance: int = 128
    illuminators: int = 2

    @staticmethod
    def normal(seed: int, eye: int = RIGHT_EYE) -> "Person":
        p = _Person()
        _sim().ixsim_person_normal(seed, eye, ctypes.byref(p))
        return Person(p.seed, p.eye, bool(p.present), p.centerX, p.centerY, p.irisRadius, p.gazeX, p.gazeY,
                      p.roll, p.upperLid, p.lowerLid, p.blink, p.pupilRatio, p.defocus, p.distance, p.illuminators)


@dataclass(frozen=True)
class Truth:
    """The truth of one frame in sensor or frame pixels. Ellipses are
    (cx, cy, rx, ry, angle); lids (ox, oy, angle, half_width, apex, tilt) as
    ixsim.h describes; class_map is height x width uint8 (frame pixels)."""
    frame: int
    space: int
    width: int
    height: int
    realistic: bool
    present: bool
    open: bool
    blinking: bool
    distance: int
    seed: int
    eye: int
    pupil: Tuple[float, float, float, float, float]
    iris: Tuple[float, float, float, float, float]
    upper_lid: Tuple[float, float, float, float, float, float]
    lower_lid: Tuple[float, float, float, float, float, float]
    glints: np.ndarray          # (n, 2) positions
    glint_radius: float
    pupil_ratio: float
    blur: float
    class_map: np.ndarray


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
        p(lib, "ixsim_set_scene", i32, vp, ctypes.c_char_p)
        p(lib, "ixsim_scene_name", ctypes.c_char_p, vp)
        p(lib, "ixsim_scene_at", ctypes.c_char_p, ctypes.c_size_t)
        p(lib, "ixsim_person_normal", None, u32, ctypes.c_int32, ctypes.POINTER(_Person))
        p(lib, "ixsim_set_person", i32, vp, ctypes.POINTER(_Person))
        p(lib, "ixsim_get_truth", i32, vp, i32, ctypes.POINTER(_Truth))
        p(lib, "ixsim_get_class_map", i32, vp, vp, ctypes.c_size_t, ctypes.POINTER(ctypes.c_uint32),
          ctypes.POINTER(ctypes.c_uint32))
        _bound = True
    return lib


def _platform() -> ctypes.CDLL:
    return _library.companion("ixplatform")


class SimulatedCamera:
    """One simulated camera, plugged in on the given faces (WINUSB, DRIVER or
    both OR-ed) unless plug is False. A with-block destroys it at its end
    (which pulls the cable first)."""

    def __init__(self, seed: int = 1, faces: int = WINUSB, plug: bool = True, scene: str = "plain"):
        self._lib = _sim()
        self._cam = self._lib.ixsim_create(seed)
        if not self._cam:
            raise MemoryError("the simulated camera could not be created")
        self.faces = faces
        if scene != "plain":
            self.scene = scene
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

    # -- scenes and truth ----------------------------------------------

    @staticmethod
    def scenes() -> List[str]:
        """The names ixsim_set_scene takes, "plain" first."""
        lib, out, i = _sim(), [], 0
        while True:
            name = lib.ixsim_scene_at(i)
            if not name:
                return out
            out.append(name.decode())
            i += 1

    @property
    def scene(self) -> str:
        """The scene of source 0 ("person" while set_person holds a pose)."""
        return self._lib.ixsim_scene_name(self._handle()).decode()

    @scene.setter
    def scene(self, name: str) -> None:
        if self._lib.ixsim_set_scene(self._handle(), name.encode()) != 0:
            raise ValueError(f"unknown scene {name!r}; scenes: {', '.join(self.scenes())}")

    def set_person(self, person: Person) -> None:
        """Hold a realistic eye in this pose until a scene is chosen."""
        p = _Person(person.seed, person.eye, int(person.present), person.center_x, person.center_y,
                    person.iris_radius, person.gaze_x, person.gaze_y, person.roll, person.upper_lid,
                    person.lower_lid, person.blink, person.pupil_ratio, person.defocus, person.distance,
                    person.illuminators)
        if self._lib.ixsim_set_person(self._handle(), ctypes.byref(p)) != 0:
            raise ValueError(f"the pose is out of range: {person}")

    def truth(self, space: int = TRUTH_FRAME) -> Optional[Truth]:
        """The truth of the last frame drawn on source 0, or None before the first."""
        t = _Truth()
        if self._lib.ixsim_get_truth(self._handle(), space, ctypes.byref(t)) != 0:
            if space not in (TRUTH_SENSOR, TRUTH_FRAME):
                raise ValueError(f"space must be TRUTH_SENSOR or TRUTH_FRAME, not {space}")
            return None
        w, h = ctypes.c_uint32(), ctypes.c_uint32()
        self._lib.ixsim_get_class_map(self._handle(), None, 0, ctypes.byref(w), ctypes.byref(h))
        classes = np.zeros((h.value, w.value), np.uint8)
        if self._lib.ixsim_get_class_map(self._handle(), classes.ctypes.data, classes.size, ctypes.byref(w),
                                         ctypes.byref(h)) != 0:
            return None
        ell = lambda e: (e.cx, e.cy, e.rx, e.ry, e.angle)  # noqa: E731
        lid = lambda l: (l.ox, l.oy, l.angle, l.halfWidth, l.apex, l.tilt)  # noqa: E731
        glints = np.array([(t.glintX[k], t.glintY[k]) for k in range(t.glintCount)], float).reshape(-1, 2)
        return Truth(t.frame, t.space, t.width, t.height, bool(t.realistic), bool(t.present), bool(t.open),
                     bool(t.blinking), t.distance, t.seed, t.eye, ell(t.pupil), ell(t.iris), lid(t.upperLid),
                     lid(t.lowerLid), glints, t.glintRadius, t.pupilRatio, t.blur, classes)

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
