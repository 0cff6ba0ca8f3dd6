"""Segmentation and ISO/IEC 29794-6 quality figures through libixiso (the
segment and quality functions of ixcam.iso).

    import ixcam.iso

    seg = ixcam.iso.segment(grey)          # H x W uint8, top row first
    if seg.found:
        print(seg.pupil, seg.iris, seg.mask.sum() // 255)
    q = ixcam.iso.quality(grey)            # segmentation and ISO/IEC 29794-6 figures
    print(q.figures["usable_iris_area"], q.passed, q.overall)

Coordinates are pixels of the array, origin at the centre of the top-left
pixel, x along columns and y down the rows. libixiso is loaded as for the
records (_iso_record.library); refusals raise its IsoError.
"""
from __future__ import annotations

import ctypes
from dataclasses import dataclass, field
from typing import Dict, Optional, Tuple

import numpy as np

from . import _library
from ._iso_record import IsoError, library

PUPIL_ANGLES = 64

STATUS_NAMES = {0: "found", 1: "no_eye", 2: "closed", 3: "outside"}

FIGURE_NAMES = (
    "usable_iris_area", "iris_sclera_contrast", "iris_pupil_contrast", "pupil_boundary_circularity",
    "grey_scale_utilisation", "iris_radius", "pupil_dilation", "iris_pupil_concentricity", "margin_adequacy",
    "sharpness", "motion_blur",
)


class _Circle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("r", ctypes.c_double)]


class _Eyelid(ctypes.Structure):
    _fields_ = [("found", ctypes.c_int32), ("x0", ctypes.c_double), ("half_width", ctypes.c_double),
                ("a", ctypes.c_double), ("b", ctypes.c_double), ("c", ctypes.c_double)]


class _Segmentation(ctypes.Structure):
    _fields_ = [
        ("status", ctypes.c_int32),
        ("pupil", _Circle),
        ("pupil_radii", ctypes.c_double * PUPIL_ANGLES),
        ("iris", _Circle),
        ("upper_lid", _Eyelid),
        ("lower_lid", _Eyelid),
        ("iris_pixels", ctypes.c_uint32),
        ("usable_pixels", ctypes.c_uint32),
        ("eyelash_pixels", ctypes.c_uint32),
        ("reflection_pixels", ctypes.c_uint32),
    ]


class _Quality(ctypes.Structure):
    _fields_ = [("value", ctypes.c_double * len(FIGURE_NAMES)), ("pass_", ctypes.c_uint32),
                ("judged", ctypes.c_uint32), ("overall", ctypes.c_double)]


@dataclass(frozen=True)
class Circle:
    x: float
    y: float
    r: float


@dataclass(frozen=True)
class Eyelid:
    """y = a + b (x - x0) + c (x - x0)^2 over x0 +- half_width; found is False
    when the lid lies clear of the iris."""
    found: bool
    x0: float
    half_width: float
    a: float
    b: float
    c: float

    def y(self, x):
        u = np.asarray(x, dtype=float) - self.x0
        return self.a + self.b * u + self.c * u * u


@dataclass
class Segmentation:
    status: str                      # found, no_eye, closed, outside
    pupil: Optional[Circle] = None
    iris: Optional[Circle] = None
    pupil_radii: Optional[np.ndarray] = None
    upper_lid: Optional[Eyelid] = None
    lower_lid: Optional[Eyelid] = None
    mask: Optional[np.ndarray] = None     # H x W uint8, 255 usable
    iris_pixels: int = 0
    usable_pixels: int = 0
    eyelash_pixels: int = 0
    reflection_pixels: int = 0

    @property
    def found(self) -> bool:
        return self.status == "found"


@dataclass
class QualityFigures:
    segmentation: Segmentation
    figures: Dict[str, float] = field(default_factory=dict)   # empty unless an eye was found
    passed: Dict[str, bool] = field(default_factory=dict)     # figures with a recommended value
    overall: Optional[float] = None

    @property
    def status(self) -> str:
        return self.segmentation.status


_bound = False


def _lib() -> ctypes.CDLL:
    global _bound
    lib = library()
    if not _bound:
        vp, sz, u32 = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint32
        _library.proto(lib, "ixiso_segment", ctypes.c_int, vp, vp, sz, u32, u32, u32, vp, vp, vp, sz)
        _library.proto(lib, "ixiso_quality_figures", ctypes.c_int, vp, vp, sz, u32, u32, u32, vp, vp, sz, vp)
        _bound = True
    return lib


def _grey(image) -> Tuple[np.ndarray, int]:
    """A 2-D uint8 array whose rows lie at a fixed stride, and that stride."""
    a = np.asarray(image)
    if a.ndim != 2:
        raise ValueError(f"a grey picture is 2-D (rows x columns), not of shape {a.shape}")
    if a.dtype != np.uint8:
        raise ValueError(f"a grey picture holds uint8 values, not {a.dtype}")
    if a.strides[1] != 1 or a.strides[0] < a.shape[1]:
        a = np.ascontiguousarray(a)
    return a, a.strides[0] if a.shape[0] > 0 else a.shape[1]


def _check(rc: int, what: str) -> None:
    if rc != 0:
        raise IsoError(rc, what)


def _circle(c: _Circle) -> Circle:
    return Circle(c.x, c.y, c.r)


def _eyelid(e: _Eyelid) -> Eyelid:
    return Eyelid(bool(e.found), e.x0, e.half_width, e.a, e.b, e.c)


def _segment(image, seed):
    lib = _lib()
    a, stride = _grey(image)
    h, w = a.shape
    mask = np.zeros((h, w), dtype=np.uint8)
    seg = _Segmentation()
    seed_c = None
    if seed is not None:
        x, y, r = seed
        seed_c = _Circle(float(x), float(y), float(r))
    size = (h - 1) * stride + w if h > 0 and w > 0 else 0
    rc = lib.ixiso_segment(None, a.ctypes.data if size else None, size, w, h, stride,
                           ctypes.addressof(seed_c) if seed_c is not None else None, ctypes.addressof(seg),
                           mask.ctypes.data if mask.size else None, mask.size)
    _check(rc, "segmentation")
    return lib, a, stride, seg, mask


def _to_segmentation(seg: _Segmentation, mask: np.ndarray) -> Segmentation:
    status = STATUS_NAMES.get(seg.status, "unknown")
    if seg.status != 0:
        return Segmentation(status)
    return Segmentation(status, _circle(seg.pupil), _circle(seg.iris), np.array(seg.pupil_radii[:]),
                        _eyelid(seg.upper_lid), _eyelid(seg.lower_lid), mask, seg.iris_pixels,
                        seg.usable_pixels, seg.eyelash_pixels, seg.reflection_pixels)


def segment(image, seed: Optional[Tuple[float, float, float]] = None) -> Segmentation:
    """Pupil, limbus, eyelids and the usable-iris mask of a grey eye picture
    (320 x 240 to 1280 x 960). `seed` is an (x, y, r) pupil circle found by
    other means, for example by the camera library's iris search."""
    _, _, _, seg, mask = _segment(image, seed)
    return _to_segmentation(seg, mask)


def quality(image, seed: Optional[Tuple[float, float, float]] = None) -> QualityFigures:
    """segment() and the ISO/IEC 29794-6 figures of the same picture."""
    lib, a, stride, seg, mask = _segment(image, seed)
    result = QualityFigures(_to_segmentation(seg, mask))
    if seg.status != 0:
        return result
    q = _Quality()
    h, w = a.shape
    rc = lib.ixiso_quality_figures(None, a.ctypes.data, (h - 1) * stride + w, w, h, stride, ctypes.addressof(seg),
                                   mask.ctypes.data, mask.size, ctypes.addressof(q))
    _check(rc, "quality figures")
    result.figures = {name: q.value[i] for i, name in enumerate(FIGURE_NAMES)}
    result.passed = {name: bool(q.pass_ >> i & 1) for i, name in enumerate(FIGURE_NAMES) if q.judged >> i & 1}
    result.overall = q.overall
    return result
