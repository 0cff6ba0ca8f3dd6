"""The camera: open and close, controls, capture and grabs.

The library drives one camera at a time from one global record, so one
Camera may be open in a process at a time. A Camera opens when it is made
and closes when its with-block ends (whatever ends it), on close(), or when
it is collected.

The library expects its host to call it from one thread at a time; every
call here holds one lock for its duration, so threads may share a Camera (a
grab waiting for its frame then holds back the other threads' calls).
"""
from __future__ import annotations

import contextlib
import ctypes
import locale
import weakref
from dataclasses import dataclass
from typing import Iterator, Optional, Tuple, Union

import numpy as np

from . import _library
from .enums import (NARROW_STRINGS, WIDE_STRINGS, Capture, Control, Format, control, image_format,
                    resolution_id)
from .errors import IxError, check, error_for
from .images import Layout, layout, out_memory

ControlKey = Union[Control, int, str]

_lock = _library.lock
_open_camera: Optional[int] = None   # the token of the one open Camera


def _close_token(token: int) -> None:
    """Closes the library if the Camera of this token still holds it."""
    global _open_camera
    with _lock:
        if _open_camera == token:
            _library.ixcam().IxClose()
            _open_camera = None


@dataclass(frozen=True)
class Info:
    """The camera's identity as the library read it at open."""
    vendor_id: int
    product_id: int
    manufacturer: str
    product: str
    serial_number: str
    driver_version: int      # 0x0102 is 1.02
    library_version: int     # 260 (0x0104) is 1.04

    @staticmethod
    def version_text(version: int) -> str:
        return f"{version >> 8}.{version & 0xFF:02d}"


class _Setting:
    """A control as a property: read and written through the library."""

    def __init__(self, ctrl: Control, kind=int, writable: bool = True, doc: str = ""):
        self.ctrl, self.kind, self.writable = ctrl, kind, writable
        self.__doc__ = doc or f"control {ctrl.name} ({int(ctrl)})"

    def __set_name__(self, owner, name):
        self.name = name

    def __get__(self, cam, owner=None):
        if cam is None:
            return self
        return self.kind(cam.get(self.ctrl))

    def __set__(self, cam, value):
        if not self.writable:
            raise AttributeError(f"{self.name} only reads (control {self.ctrl.name})")
        cam.set(self.ctrl, value)


class Camera:
    """The one attached camera (or the simulated one that ixcam.sim plugged in).

    Controls read and write as properties (cam.resolution = "640x480",
    cam.illumination = 12, cam.overlay = True) or by name or number
    (cam.get(Control.FRAME_LENGTH), cam.set("brightness", 90)). Every refused
    call raises the IxError subclass of its result code.
    """

    def __init__(self) -> None:
        global _open_camera
        lib = _library.ixcam()
        self._lib = lib
        self._layout: Optional[Layout] = None
        self._length = ctypes.c_uint32(0)
        self._length_ref = ctypes.byref(self._length)
        self._word = ctypes.c_uint32(0)
        self._last_out: Optional[np.ndarray] = None
        self._last_address = 0
        self._full_still = False   # a full-resolution still holds the 1280 x 960 window
        with _lock:
            if _open_camera is not None:
                raise RuntimeError("a Camera is already open in this process; the library drives one camera at "
                                   "a time (close the other first)")
            rc = lib.IxOpen()
            if rc:
                raise error_for(rc, "opening the camera")
            self._token = id(self)
            _open_camera = self._token
        self._finalizer = weakref.finalize(self, _close_token, self._token)

    # -- open and close --------------------------------------------------------

    @property
    def is_open(self) -> bool:
        return self._finalizer.alive

    def close(self) -> None:
        """Closes the camera (range indicator off, capture off, everything released). Idempotent."""
        with _lock:
            self._layout = None
            self._last_out = None
            self._finalizer()

    def __enter__(self) -> "Camera":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _require_open(self) -> None:
        if not self.is_open:
            raise RuntimeError("the camera is closed")

    # -- controls ----------------------------------------------------------------

    def get(self, key: ControlKey):
        """Reads a control: an int, or str for the string controls."""
        ctrl = control(key)
        with _lock:
            self._require_open()
            if ctrl in WIDE_STRINGS or ctrl in NARROW_STRINGS:
                return self._get_string(ctrl)
            self._word.value = 0
            length = 4 if ctrl == Control.FRAME_LENGTH else 2
            rc = self._lib.IxGetControlValue(int(ctrl), ctypes.byref(self._word), length, None)
            if rc:
                raise error_for(rc, f"reading {ctrl.name}")
            return self._word.value

    def _get_string(self, ctrl: Control) -> str:
        need = ctypes.c_uint32(0)
        rc = self._lib.IxGetControlValue(int(ctrl), None, 0, ctypes.byref(need))
        if rc:
            raise error_for(rc, f"reading {ctrl.name}")
        buf = (ctypes.c_uint8 * max(need.value, 2))()
        got = ctypes.c_uint32(0)
        rc = self._lib.IxGetControlValue(int(ctrl), buf, len(buf), ctypes.byref(got))
        if rc:
            raise error_for(rc, f"reading {ctrl.name}")
        raw = bytes(buf)
        if ctrl in WIDE_STRINGS:
            text = raw.decode("utf-16-le", errors="replace")
        else:
            text = raw.decode(locale.getpreferredencoding(False) or "ascii", errors="replace")
        return text.split("\0", 1)[0]

    def set(self, key: ControlKey, value) -> None:
        """Writes a control. Formats, resolutions and capture modes may be
        given by name ("rgb24", "640x480", "stream"); booleans are 0 and 1.
        Values outside 0..65535 are refused before anything is sent."""
        ctrl = control(key)
        if ctrl == Control.FORMAT and not isinstance(value, int):
            value = int(image_format(value))
        elif ctrl == Control.RESOLUTION:
            value = resolution_id(value)
        elif ctrl == Control.CAPTURE:
            self.start(value)
            return
        value = self._word_value(ctrl, value)
        with _lock:
            self._require_open()
            rc = self._lib.IxSetControlValue(int(ctrl), value, 2)
        if rc:
            raise error_for(rc, f"writing {ctrl.name} = {value}")

    @staticmethod
    def _word_value(ctrl: Control, value) -> int:
        if isinstance(value, bool):
            return int(value)
        if not isinstance(value, int):
            try:
                value = int(value.__index__())
            except AttributeError:
                raise TypeError(f"{ctrl.name} takes an integer, not {type(value).__name__}") from None
        if not 0 <= value <= 0xFFFF:
            raise ValueError(f"{ctrl.name} takes a 16-bit value (0 to 65535), not {value}")
        return value

    agc = _Setting(Control.AGC, bool, doc="the library's exposure control on source 0")
    brightness = _Setting(Control.BRIGHTNESS, doc="brightness; with agc on, the exposure target")
    compressed = _Setting(Control.COMPRESSED_TX, bool, doc="compressed transfer, decoded by the library")
    compression_quality = _Setting(Control.COMPRESSION_QUALITY, doc="JPEG quality 0..100")
    tone_curve = _Setting(Control.TONE_CURVE, doc="tone curve strength 0..255")
    tone_knee = _Setting(Control.TONE_KNEE, doc="tone curve knee 0..255")
    video_source = _Setting(Control.VIDEO_SOURCE, doc="video source 0 (iris sensor) or 1 (scene)")
    zoom = _Setting(Control.ZOOM, doc="zoom: sensor window = zoom x output size")
    shutter = _Setting(Control.SHUTTER, doc="raw shutter (refused while agc runs)")
    illumination = _Setting(Control.IR_ILLUMINATION, doc="IR illumination level 0..31")
    overlay = _Setting(Control.OVERLAY, bool, doc="guide marks drawn into preview frames")
    auto_acquire = _Setting(Control.AUTO_ACQUIRE, bool, doc="auto-acquire switch")
    acquire_time = _Setting(Control.ACQUIRE_TIME, doc="ms the eye must stay steady")
    range_indicator = _Setting(Control.RANGE_INDICATOR, doc="range indicator (8: follows the distance)")
    distance = _Setting(Control.DISTANCE, writable=False, doc="distance sensor reading")
    nominal_distance = _Setting(Control.NOMINAL_DISTANCE, writable=False, doc="nominal distance")
    acquired = _Setting(Control.ACQUIRED, bool, writable=False, doc="the eye has been steady long enough")
    frame_length = _Setting(Control.FRAME_LENGTH, writable=False, doc="bytes of the last frame read")

    @property
    def format(self) -> Format:
        """Capture format (takes effect at the next capture start)."""
        return Format(self.get(Control.FORMAT))

    @format.setter
    def format(self, value) -> None:
        self.set(Control.FORMAT, value)

    @property
    def resolution(self) -> str:
        """The output size as "WxH" (set by "WxH", (W, H) or a resolution id);
        takes effect at the next capture start."""
        w, h = self.size
        return f"{w}x{h}"

    @resolution.setter
    def resolution(self, value) -> None:
        self.set(Control.RESOLUTION, value)

    @property
    def size(self) -> Tuple[int, int]:
        """Output (width, height)."""
        return self.get(Control.DEST_WIDTH), self.get(Control.DEST_HEIGHT)

    @property
    def sensor_size(self) -> Tuple[int, int]:
        """The current source's sensor (width, height)."""
        return self.get(Control.MAX_WIDTH), self.get(Control.MAX_HEIGHT)

    @property
    def capture(self) -> Capture:
        return Capture(self.get(Control.CAPTURE))

    @property
    def sensor_gain(self) -> int:
        """The sensor's gain register (53), selected and read back as the camera holds it."""
        with _lock:
            self.set(Control.SENSOR_COMMAND, 32)
            self.set(Control.SENSOR_DATA, 53)
            return self.get(Control.SENSOR_DATA)

    @property
    def info(self) -> Info:
        return Info(
            vendor_id=self.get(Control.VENDOR_ID),
            product_id=self.get(Control.PRODUCT_ID),
            manufacturer=self.get(Control.MANUFACTURER_W),
            product=self.get(Control.PRODUCT_W),
            serial_number=self.get(Control.SERIAL_NUMBER_W),
            driver_version=self.get(Control.DRIVER_VERSION),
            library_version=self.get(Control.LIBRARY_VERSION),
        )

    # -- capture -------------------------------------------------------------

    def start(self, mode=Capture.STREAM) -> None:
        """Starts capture (STREAM or STILL) with the current format and size; STOP stops."""
        if isinstance(mode, str):
            try:
                mode = Capture[mode.strip().upper()]
            except KeyError:
                raise ValueError(f"a capture mode is stop, stream or still, not {mode!r}") from None
        value = self._word_value(Control.CAPTURE, mode)
        if value == Capture.STOP:
            self.stop()
            return
        with _lock:
            self._start(value)

    def _start(self, value: int) -> None:
        self._require_open()
        source, fmt, compressed = (self.get(Control.VIDEO_SOURCE), self.get(Control.FORMAT),
                                   self.get(Control.COMPRESSED_TX))
        # A start restores the 640 x 480 output that a running still widened.
        before = (640, 480) if self._full_still else self.size
        self._layout = None
        self._last_out = None
        self._full_still = False
        rc = self._lib.IxSetControlValue(int(Control.CAPTURE), value, 2)
        if rc:
            raise error_for(rc, f"starting capture (mode {value})")
        if value == Capture.STILL and source == 0 and before == (640, 480) and fmt == Format.GRAY8 \
                and compressed == 0:
            # The full-resolution still: a 640 x 480 grey image cut from a 1280 x 960 frame.
            self._layout = layout(Format.GRAY8, 640, 480)
            self._full_still = True
        elif fmt in Format._value2member_map_:
            self._layout = layout(Format(fmt), *self.size)

    def stop(self) -> None:
        """Stops capture."""
        with _lock:
            self._require_open()
            self._layout = None
            self._last_out = None
            self._full_still = False
            rc = self._lib.IxSetControlValue(int(Control.CAPTURE), 0, 2)
        if rc:
            raise error_for(rc, "stopping capture")

    @contextlib.contextmanager
    def stream(self, mode=Capture.STREAM, *, format=None, resolution=None, compressed=None,
               source=None) -> Iterator["Camera"]:
        """Starts capture for a with-block and stops it when the block ends;
        format, resolution, compressed transfer and source are set first when given."""
        if source is not None:
            self.video_source = source
        if resolution is not None:
            self.resolution = resolution
        if format is not None:
            self.format = format
        if compressed is not None:
            self.compressed = compressed
        self.start(mode)
        try:
            yield self
        except BaseException:
            if self.is_open:
                with contextlib.suppress(IxError):
                    self.stop()
            raise
        else:
            if self.is_open:
                self.stop()

    @property
    def frame_layout(self) -> Optional[Layout]:
        """What a grab delivers since the last capture start; None while stopped."""
        return self._layout

    def new_frame(self) -> np.ndarray:
        """An array to grab into (grab(out=...)), laid out as grab() returns frames."""
        if self._layout is None:
            raise RuntimeError("capture is not running: start it first (cam.start() or cam.stream())")
        return self._layout.new()

    def grab(self, out: Optional[np.ndarray] = None) -> np.ndarray:
        """One frame in the capture format, as a numpy array:

        RGB24: H x W x 3 uint8, B, G, R; RGB565: H x W uint16; GRAY8: H x W uint8
        (all top row first: flipped views of the library's bottom-up rows, no
        copy); YUY2: H x W x 2 uint8 as received; MJPG and JPEG: the bytes of
        the frame (uint8, one dimension).

        out reuses an array from an earlier grab() or new_frame() with no
        copy (for compressed formats any writable contiguous uint8 array); a
        plain top-row-first array of the right shape is accepted too and is
        turned round after the grab, at the cost of a copy.
        """
        with _lock:
            return self._grab(out)

    def _grab(self, out: Optional[np.ndarray]) -> np.ndarray:
        lay = self._layout
        if lay is None:
            return self._grab_unstarted()
        flip = False
        if out is None:
            buffer = np.empty(lay.nbytes, np.uint8)
            address = buffer.__array_interface__["data"][0]
            size = lay.nbytes
        elif out is self._last_out:
            address, size = self._last_address, lay.nbytes if not lay.compressed else out.nbytes
        else:
            address, size, flip = self._out_memory(out, lay)
        rc = self._lib.IxGetImage(address, size, self._length_ref)
        if rc:
            raise error_for(rc, "grabbing a frame")
        n = self._length.value
        if out is None:
            if lay.compressed or (lay.format == Format.YUY2 and n != lay.nbytes):
                return buffer[:n]
            return lay.view(buffer)
        if lay.compressed:
            return out[:n]
        if flip:
            out[...] = out[::-1].copy()
        return out

    def _out_memory(self, out: np.ndarray, lay: Layout) -> Tuple[int, int, bool]:
        if lay.compressed:
            if not isinstance(out, np.ndarray) or out.dtype != np.uint8 or out.ndim != 1 \
                    or not out.flags.c_contiguous or not out.flags.writeable:
                raise ValueError("out for a compressed frame must be a writable contiguous 1-D uint8 array")
            self._last_out, self._last_address = out, out.__array_interface__["data"][0]
            return self._last_address, out.nbytes, False
        address, flip = out_memory(out, lay)
        if not flip:
            self._last_out, self._last_address = out, address
        return address, lay.nbytes, flip

    def _grab_unstarted(self) -> np.ndarray:
        # Capture was not started here; the library says why not (1 while stopped).
        self._require_open()
        rc = self._lib.IxGetImage(None, 0, self._length_ref)
        if rc in (1, 7):
            check(rc, "grabbing a frame")
        raise RuntimeError("capture was started outside this Camera; start it with cam.start() or cam.stream()")

    def frames(self, n: Optional[int] = None, out: Optional[np.ndarray] = None) -> Iterator[np.ndarray]:
        """Yields n frames (or frames without end). Capture started here when
        it was not running, and is then stopped when the iteration ends."""
        self._require_open()
        started = self._layout is None
        if started:
            self.start()
        try:
            count = 0
            while n is None or count < n:
                yield self.grab(out)
                count += 1
        finally:
            if started and self.is_open and self._layout is not None:
                with contextlib.suppress(IxError):
                    self.stop()

    # -- iris ----------------------------------------------------------------

    def iris_image(self, image: np.ndarray, iris_size: Tuple[int, int] = (640, 480)):
        """Searches a grey picture (top row first; 320 x 180, 640 x 360, or 1280
        wide and at least 720 high) for the pupil and cuts out the iris image
        of iris_size (width, height). Returns an IrisResult."""
        from .acquire import iris_search
        with _lock:
            self._require_open()
            return iris_search(self._lib, image, iris_size)

    def acquire(self, timeout: float = 20.0, max_frames: int = 600, overlay: bool = True, on_frame=None):
        """The enrolment flow of `ixcam acquire`: preview 640 x 480 (a 1280 x 960
        window) with auto-acquire until the acquired flag rises (or timeout
        seconds, or max_frames), then the full-resolution still and the iris
        image of a 1280 x 960 frame. on_frame(PreviewFrame) runs after each
        preview frame. Returns an AcquireResult; not acquiring in time is not
        an error (result.acquired is False, the still is taken anyway)."""
        from .acquire import run_acquire
        self._require_open()
        return run_acquire(self, timeout, max_frames, overlay, on_frame)
