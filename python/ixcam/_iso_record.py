"""ISO/IEC 19794-6:2011 iris image records through libixiso (ctypes).

libixiso is loaded from the folder libixcam came from (or through the
system's loader when libixcam was), on first use. Record.write makes a record
from a grey image (a 2-D uint8 numpy array) and the iris geometry;
Record.read parses one from bytes and refuses malformed ones with IsoError,
whose message says which field and why. A Record's fields are attributes;
its pixels come from .image(), its payload bytes from .payload.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import datetime as _dt
import sys
from typing import List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _library
from .errors import LibraryNotFound

KINDS = {"vga": 2, "cropped": 3, "cropped_masked": 7}
FORMATS = {"png": 0x0E, "jpeg2000": 0x0A, "jp2": 0x0A}
EYES = {"undefined": 0, "right": 1, "left": 2}

RESULT_NAMES = {0: "IXISO_OK", 1: "IXISO_ERROR_ARGUMENT", 2: "IXISO_ERROR_BUFFER_TOO_SMALL",
                3: "IXISO_ERROR_IMAGE_SIZE", 4: "IXISO_ERROR_MALFORMED", 5: "IXISO_ERROR_UNSUPPORTED",
                6: "IXISO_ERROR_CODEC", 7: "IXISO_ERROR_MEMORY"}
_TOO_SMALL = 2
MESSAGE_SIZE = 128
FILL_EYELID = 128
FILL_SCLERA = 200


class IsoError(Exception):
    """A nonzero result of libixiso: code, its name, and the reader's message."""

    def __init__(self, code: int, operation: str, message: str = ""):
        self.code = code
        self.name = RESULT_NAMES.get(code, f"IXISO_ERROR_{code}")
        self.message = message
        super().__init__(f"{operation}: {self.name}" + (f": {message}" if message else ""))


class _DateTime(ctypes.Structure):
    _fields_ = [("year", ctypes.c_uint16), ("month", ctypes.c_uint8), ("day", ctypes.c_uint8),
                ("hour", ctypes.c_uint8), ("minute", ctypes.c_uint8), ("second", ctypes.c_uint8),
                ("millisecond", ctypes.c_uint16)]


class _Quality(ctypes.Structure):
    _fields_ = [("score", ctypes.c_uint8), ("vendor_id", ctypes.c_uint16), ("algorithm_id", ctypes.c_uint16)]


_u8, _u16, _u32 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32


class _Representation(ctypes.Structure):
    _fields_ = [("length", _u32), ("capture_time", _DateTime), ("device_technology", _u8),
                ("device_vendor_id", _u16), ("device_type_id", _u16), ("quality_count", _u16),
                ("quality", _Quality * 255), ("representation_number", _u16), ("eye", _u8), ("kind", _u8),
                ("format", _u8), ("horizontal_orientation", _u8), ("vertical_orientation", _u8),
                ("compression_history", _u8), ("width", _u16), ("height", _u16), ("bit_depth", _u8),
                ("range", _u16), ("roll_angle", _u16), ("roll_uncertainty", _u16),
                ("iris_centre_x_min", _u16), ("iris_centre_x_max", _u16), ("iris_centre_y_min", _u16),
                ("iris_centre_y_max", _u16), ("iris_diameter_min", _u16), ("iris_diameter_max", _u16),
                ("image_length", _u32), ("image_offset", _u32)]


class _Record(ctypes.Structure):
    _fields_ = [("record_length", _u32), ("representation_count", _u16), ("certification_flag", _u8),
                ("eyes_represented", _u8), ("representation", _Representation)]


class _Geometry(ctypes.Structure):
    _fields_ = [("iris_x", ctypes.c_double), ("iris_y", ctypes.c_double), ("iris_rx", ctypes.c_double),
                ("iris_ry", ctypes.c_double), ("pupil_x", ctypes.c_double), ("pupil_y", ctypes.c_double),
                ("pupil_r", ctypes.c_double), ("has_upper_lid", ctypes.c_int), ("has_lower_lid", ctypes.c_int),
                ("upper_lid", (ctypes.c_double * 2) * 3), ("lower_lid", (ctypes.c_double * 2) * 3),
                ("usable", ctypes.c_void_p), ("usable_stride", _u32)]


class _Options(ctypes.Structure):
    _fields_ = [("kind", _u8), ("format", _u8), ("eye", _u8), ("device_unknown", _u8),
                ("device_vendor_id", _u16), ("device_type_id", _u16), ("capture_time", _DateTime),
                ("has_quality", ctypes.c_int), ("quality_score", _u8), ("quality_vendor_id", _u16),
                ("quality_algorithm_id", _u16), ("representation_number", _u16)]


_lib: Optional[ctypes.CDLL] = None


def _name() -> str:
    if sys.platform == "win32":
        return "ixiso.dll"
    return "libixiso.dylib" if sys.platform == "darwin" else "libixiso.so"


def library() -> ctypes.CDLL:
    """libixiso, from the folder libixcam came from; loaded on first use."""
    global _lib
    if _lib is not None:
        return _lib
    with _library.lock:
        if _lib is not None:
            return _lib
        _library.ixcam()
        folder = _library._folder
        target = str(_library._in_folder(folder, "ixiso")) if folder is not None else _library._system_name("ixiso")
        try:
            lib = ctypes.CDLL(target)
        except OSError as e:
            raise LibraryNotFound(f"{_name()} could not be loaded from {target}: {e}", [target]) from None
        vp, sz, cp = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p
        szp, u32p = ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_uint32)
        _library.proto(lib, "ixiso_record_write", ctypes.c_int, vp, _u32, _u32, _u32, ctypes.POINTER(_Geometry),
                       ctypes.POINTER(_Options), vp, sz, szp, cp)
        _library.proto(lib, "ixiso_record_image", ctypes.c_int, vp, _u32, _u32, _u32, ctypes.POINTER(_Geometry),
                       ctypes.POINTER(_Options), vp, sz, u32p, u32p, cp)
        _library.proto(lib, "ixiso_record_read", ctypes.c_int, vp, sz, _u32, ctypes.POINTER(_Record), cp)
        _library.proto(lib, "ixiso_record_decode", ctypes.c_int, vp, sz, _u32, vp, sz, szp, cp)
        _library.proto(lib, "ixiso_result_name", ctypes.c_char_p, ctypes.c_int)
        _lib = lib
        return lib


Point = Tuple[float, float]


def _geometry(iris: Sequence[float], pupil: Optional[Sequence[float]], upper_lid: Optional[Sequence[Point]],
              lower_lid: Optional[Sequence[Point]], usable: Optional[np.ndarray], shape) -> Tuple[_Geometry, object]:
    g = _Geometry()
    if len(iris) == 3:
        g.iris_x, g.iris_y, g.iris_rx = iris
        g.iris_ry = g.iris_rx
    elif len(iris) == 4:
        g.iris_x, g.iris_y, g.iris_rx, g.iris_ry = iris
    else:
        raise ValueError("iris is (x, y, r) or (x, y, rx, ry)")
    if pupil is not None:
        g.pupil_x, g.pupil_y, g.pupil_r = pupil
    for lid, flag, field in ((upper_lid, "has_upper_lid", "upper_lid"), (lower_lid, "has_lower_lid", "lower_lid")):
        if lid is not None:
            if len(lid) != 3:
                raise ValueError(f"{field} is three (x, y) points")
            setattr(g, flag, 1)
            arr = getattr(g, field)
            for i, (x, y) in enumerate(lid):
                arr[i][0], arr[i][1] = x, y
    keep = None
    if usable is not None:
        keep = np.ascontiguousarray(usable, dtype=np.uint8)
        if keep.shape != shape:
            raise ValueError(f"usable must have the image's shape {shape}, not {keep.shape}")
        g.usable = keep.ctypes.data
        g.usable_stride = keep.shape[1]
    return g, keep


def _options(kind: Union[str, int], format: Union[str, int], eye: Union[str, int],
             capture_time: Optional[_dt.datetime], quality, device_vendor_id: int, device_type_id: int,
             representation_number: int) -> _Options:
    o = _Options()
    o.kind = KINDS[kind] if isinstance(kind, str) else kind
    o.format = FORMATS[format.lower()] if isinstance(format, str) else format
    o.eye = EYES[eye] if isinstance(eye, str) else eye
    o.device_vendor_id, o.device_type_id = device_vendor_id, device_type_id
    o.representation_number = representation_number
    if capture_time is not None:
        t = capture_time.astimezone(_dt.timezone.utc) if capture_time.tzinfo else capture_time
        o.capture_time = _DateTime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond // 1000)
    if quality is not None:
        score, vendor, algorithm = (quality, 0, 0) if isinstance(quality, int) else quality
        o.has_quality, o.quality_score, o.quality_vendor_id, o.quality_algorithm_id = 1, score, vendor, algorithm
    return o


def _grey(image: np.ndarray) -> np.ndarray:
    a = np.ascontiguousarray(image)
    if a.dtype != np.uint8 or a.ndim != 2:
        raise ValueError(f"the image is a 2-D uint8 array, not {a.dtype} with shape {a.shape}")
    return a


class Record:
    """One representation of an ISO/IEC 19794-6:2011 record, with the record's bytes."""

    def __init__(self, data: bytes, index: int, parsed: _Record):
        self.data = bytes(data)
        self.index = index
        self.representation_count = parsed.representation_count
        self.eyes_represented = parsed.eyes_represented
        r = parsed.representation
        for name, _ in _Representation._fields_:
            if name not in ("capture_time", "quality"):
                setattr(self, name, getattr(r, name))
        t = r.capture_time
        self.capture_time = (None if t.year == 0xFFFF else
                             _dt.datetime(t.year, t.month, t.day, t.hour, t.minute, t.second,
                                          t.millisecond * 1000, tzinfo=_dt.timezone.utc))
        self.quality: List[Tuple[int, int, int]] = [(q.score, q.vendor_id, q.algorithm_id)
                                                    for q in r.quality[:r.quality_count]]

    @classmethod
    def read(cls, data: bytes, index: int = 0) -> "Record":
        """Parses and checks a whole record; representation `index` (from 0)."""
        data = bytes(data)
        out, message = _Record(), ctypes.create_string_buffer(MESSAGE_SIZE)
        rc = library().ixiso_record_read(data, len(data), index, ctypes.byref(out), message)
        if rc != 0:
            raise IsoError(rc, "reading the record", message.value.decode(errors="replace"))
        return cls(data, index, out)

    @classmethod
    def write(cls, image: np.ndarray, iris: Optional[Sequence[float]], *, kind: Union[str, int] = "cropped",
              format: Union[str, int] = "png", eye: Union[str, int] = "undefined",
              pupil: Optional[Sequence[float]] = None, upper_lid: Optional[Sequence[Point]] = None,
              lower_lid: Optional[Sequence[Point]] = None, usable: Optional[np.ndarray] = None,
              capture_time: Optional[_dt.datetime] = None, quality=None, device_vendor_id: int = 0,
              device_type_id: int = 0, representation_number: int = 1) -> "Record":
        """A record from a grey image and its iris: (x, y, r) or (x, y, rx, ry), 0-based pixels (None
        for kind "vga" only). quality: a score, or (score, vendor id, algorithm id)."""
        a = _grey(image)
        g, keep = _geometry(iris, pupil, upper_lid, lower_lid, usable, a.shape) if iris is not None else (None, None)
        o = _options(kind, format, eye, capture_time, quality, device_vendor_id, device_type_id,
                     representation_number)
        lib = library()
        size = ctypes.c_size_t(0)
        gp = ctypes.byref(g) if g is not None else None
        h, w = a.shape
        # A first buffer that usually holds the record, so that the image is
        # encoded once; the size query's answer when it does not.
        out = ctypes.create_string_buffer(max(w * h, 640 * 480) + 65536)
        message = ctypes.create_string_buffer(MESSAGE_SIZE)
        rc = lib.ixiso_record_write(a.ctypes.data, w, h, w, gp, ctypes.byref(o), out, len(out), ctypes.byref(size),
                                    message)
        if rc == _TOO_SMALL:
            out = ctypes.create_string_buffer(size.value)
            rc = lib.ixiso_record_write(a.ctypes.data, w, h, w, gp, ctypes.byref(o), out, size.value,
                                        ctypes.byref(size), message)
        del keep
        if rc != 0:
            raise IsoError(rc, "writing the record", message.value.decode(errors="replace"))
        return cls.read(out.raw[:size.value])

    @property
    def payload(self) -> bytes:
        """The encoded image as stored (a PNG or JP2 file)."""
        return self.data[self.image_offset:self.image_offset + self.image_length]

    def image(self) -> np.ndarray:
        """The stored image decoded: height x width uint8."""
        out = np.zeros((self.height, self.width), dtype=np.uint8)
        needed, message = ctypes.c_size_t(0), ctypes.create_string_buffer(MESSAGE_SIZE)
        rc = library().ixiso_record_decode(self.data, len(self.data), self.index, out.ctypes.data, out.size,
                                           ctypes.byref(needed), message)
        if rc != 0:
            raise IsoError(rc, "decoding the image", message.value.decode(errors="replace"))
        return out

    def save(self, path) -> None:
        with open(path, "wb") as f:
            f.write(self.data)

    def __repr__(self) -> str:
        return (f"Record(kind={self.kind}, format=0x{self.format:02X}, {self.width}x{self.height}, "
                f"eye={self.eye}, {len(self.data)} bytes)")


def stored_image(image: np.ndarray, iris: Optional[Sequence[float]], *, kind: Union[str, int] = "cropped",
                 pupil=None, upper_lid=None, lower_lid=None, usable=None) -> np.ndarray:
    """The image Record.write would encode for `kind` (cropped, masked), without encoding it."""
    a = _grey(image)
    g, keep = _geometry(iris, pupil, upper_lid, lower_lid, usable, a.shape) if iris is not None else (None, None)
    o = _options(kind, "png", 0, None, None, 0, 0, 1)
    w, h = ctypes.c_uint32(0), ctypes.c_uint32(0)
    lib = library()
    gp = ctypes.byref(g) if g is not None else None
    message = ctypes.create_string_buffer(MESSAGE_SIZE)
    rc = lib.ixiso_record_image(a.ctypes.data, a.shape[1], a.shape[0], a.shape[1], gp, ctypes.byref(o), None, 0,
                                ctypes.byref(w), ctypes.byref(h), message)
    if rc != _TOO_SMALL:
        raise IsoError(rc, "making the stored image", message.value.decode(errors="replace"))
    out = np.zeros((h.value, w.value), dtype=np.uint8)
    rc = lib.ixiso_record_image(a.ctypes.data, a.shape[1], a.shape[0], a.shape[1], gp, ctypes.byref(o),
                                out.ctypes.data, out.size, ctypes.byref(w), ctypes.byref(h), message)
    del keep
    if rc != 0:
        raise IsoError(rc, "making the stored image", message.value.decode(errors="replace"))
    return out
