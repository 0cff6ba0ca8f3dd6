"""The enrolment flow and the iris search, with their results as dataclasses.

run_acquire follows the `ixcam acquire` command step for step: the same
control writes in the same order, the same reads per preview frame, the same
still and full-resolution frame, so that both leave the camera alike. Like
the command, it then segments the iris image with libixiso (seeded with the
pupil the camera library found) and computes its ISO/IEC 29794-6 figures;
AcquireResult.record() makes the ISO/IEC 19794-6 record of it.
"""
from __future__ import annotations

import ctypes
import datetime as _dt
import time
from dataclasses import dataclass
from typing import Callable, Optional, Tuple

import numpy as np

from . import _library
from .enums import Capture, Control, Format
from .errors import IxError
from .images import bottom_up_bytes, layout
from ._iso_record import Record
from ._iso_segment import FIGURE_NAMES, QualityFigures, Segmentation, quality as _quality

STATES = ("too far", "in range", "too close")


@dataclass(frozen=True)
class IrisGeometry:
    """Where the search found the eye. x_offset, y_offset: the top-left corner
    of the cut-out window in the searched picture (top-left origin); the centres
    are relative to that window, so offset + centre is the picture position."""
    x_offset: int
    y_offset: int
    pupil_center_x: int
    pupil_center_y: int
    pupil_radius: int
    iris_center_x: int
    iris_center_y: int
    iris_radius: int

    @property
    def pupil_position(self) -> Tuple[int, int]:
        return self.x_offset + self.pupil_center_x, self.y_offset + self.pupil_center_y


@dataclass(frozen=True)
class Quality:
    """Quality figures of the iris image (computed for 1280-wide pictures)."""
    focus: int
    saturation: int
    sn_ratio: int
    avg_gray_level: int
    contrast: int
    occlusion_pct: int


@dataclass(frozen=True)
class IrisResult:
    found: bool
    image: Optional[np.ndarray]          # the iris image, top row first; None when nothing was found
    geometry: Optional[IrisGeometry]     # None when nothing was found
    quality: Quality


@dataclass(frozen=True)
class PreviewFrame:
    """What the acquire flow saw on one preview frame."""
    index: int                 # 1, 2, ...
    frame: np.ndarray          # the preview (B, G, R); the same array is reused for every frame
    distance: int
    state: int                 # 0 too far, 1 in range, 2 too close
    gain: int
    shutter: int
    illumination: int
    in_range: int              # consecutive frames in range
    acquired: bool

    @property
    def state_text(self) -> str:
        return STATES[self.state]


@dataclass(frozen=True)
class AcquireResult:
    acquired: bool
    frames: int                      # preview frames grabbed
    preview: np.ndarray              # the last preview frame, 480 x 640 x 3 (B, G, R), with the guide marks
    still: np.ndarray                # the 640 x 480 still, 480 x 640 grey
    full: np.ndarray                 # the full-resolution frame, 960 x 1280 grey
    iris: IrisResult                 # the iris search on the full frame
    # libixiso's segmentation and ISO/IEC 29794-6 figures of the iris image
    # (None when the search found no iris image to judge), and when it was taken.
    figures: Optional[QualityFigures] = None
    capture_time: Optional[_dt.datetime] = None

    @property
    def iris_found(self) -> bool:
        return self.iris.found

    @property
    def segmentation(self) -> Optional[Segmentation]:
        return None if self.figures is None else self.figures.segmentation

    @property
    def score(self) -> float:
        """The overall score, 0 to 100; 0 when no eye was measured."""
        f = self.figures
        return f.overall if f is not None and f.overall is not None else 0.0

    def record(self, kind="cropped", format="jp2", eye="undefined") -> Record:
        """The ISO/IEC 19794-6:2011 record of the iris image, as `ixcam acquire`
        writes iris.iir: the segmented iris and lids, the overall score as its
        quality block, the capture time. ValueError when no eye was measured."""
        seg = self.segmentation
        if seg is None or not seg.found:
            raise ValueError("no eye was measured in the iris image, so there is no iris to record")
        h, w = self.iris.image.shape
        ys, xs = np.mgrid[0:h, 0:w]
        usable = seg.mask.copy()   # the pupil is kept: kind 7 masks lids, sclera and occluded iris only
        usable[np.hypot(xs - seg.pupil.x, ys - seg.pupil.y) <= seg.pupil.r] = 255

        def lid(e):
            if not e.found:
                return None
            return [(x, float(e.y(x))) for x in (e.x0 - e.half_width, e.x0, e.x0 + e.half_width)]
        return Record.write(self.iris.image, (seg.iris.x, seg.iris.y, seg.iris.r), kind=kind, format=format,
                            eye=eye, pupil=(seg.pupil.x, seg.pupil.y, seg.pupil.r), upper_lid=lid(seg.upper_lid),
                            lower_lid=lid(seg.lower_lid), usable=usable, capture_time=self.capture_time,
                            quality=int(min(100, max(0, round(self.score)))))

    def iso_json(self) -> dict:
        """result.json's "segmentation" and "iso29794_6" members, as the command writes them."""
        seg = self.segmentation
        if seg is None:
            return {"segmentation": {"status": "no_iris_image"}, "iso29794_6": None}
        if not seg.found:
            return {"segmentation": {"status": seg.status}, "iso29794_6": None}

        def circle(c):
            return {"x": c.x, "y": c.y, "r": c.r}

        def lid(e):
            return {"found": e.found, "x0": e.x0, "half_width": e.half_width, "a": e.a, "b": e.b, "c": e.c}
        f = self.figures
        return {
            "segmentation": {"status": seg.status, "pupil": circle(seg.pupil), "iris": circle(seg.iris),
                             "eyelids": {"upper": lid(seg.upper_lid), "lower": lid(seg.lower_lid)},
                             "pixels": {"iris": seg.iris_pixels, "usable": seg.usable_pixels,
                                        "eyelash": seg.eyelash_pixels, "reflection": seg.reflection_pixels}},
            "iso29794_6": {"figures": {n: {"value": f.figures[n], "pass": f.passed.get(n)} for n in FIGURE_NAMES},
                           "pass": all(f.passed.values()), "overall": f.overall},
        }


def distance_state(distance: int, nominal: int) -> int:
    return 0 if distance < nominal - 12 else 2 if distance > nominal + 12 else 1


_SIZES = {320: 180, 640: 360}


def _check_sizes(image: np.ndarray, iris_size: Tuple[int, int]) -> None:
    if not isinstance(image, np.ndarray) or image.dtype != np.uint8 or image.ndim != 2:
        raise ValueError("the iris search takes a grey picture: an H x W uint8 array")
    h, w = image.shape
    if not ((w in _SIZES and h == _SIZES[w]) or (w == 1280 and h >= 720)):
        raise ValueError(f"the iris search takes 320 x 180, 640 x 360, or 1280 wide and at least 720 high, "
                         f"not {w} x {h}")
    iw, ih = iris_size
    if not (0 < iw <= w and 0 < ih <= h and iw % 4 == 0):
        raise ValueError(f"the iris image must be at most {w} x {h} with a width that is a multiple of 4, "
                         f"not {iw} x {ih}")


def iris_search(lib, image: np.ndarray, iris_size: Tuple[int, int]) -> IrisResult:
    _check_sizes(image, iris_size)
    h, w = image.shape
    iw, ih = iris_size
    address, keeper = bottom_up_bytes(image)
    iris_lay = layout(Format.GRAY8, iw, ih)
    iris_buf = np.empty(iris_lay.nbytes, np.uint8)
    record = _library.IrisRecord()
    record.pImage = address
    record.camImageWidth, record.camImageHeight = w, h
    record.pIrisImage = iris_buf.ctypes.data
    record.irisImageWidth, record.irisImageHeight = iw, ih
    rc = lib.IxGetIrisImage(ctypes.byref(record))
    del keeper
    return _result(record, rc == 0 and record.status == 0, iris_lay.view(iris_buf))


def _result(r, found: bool, iris: np.ndarray) -> IrisResult:
    quality = Quality(r.quality_Focus, r.quality_Saturation, r.quality_SNRatio, r.quality_AvgGrayLevel,
                      r.quality_Contrast, r.quality_OcclusionPct)
    if not found:
        return IrisResult(False, None, None, quality)
    geometry = IrisGeometry(r.xOffset, r.yOffset, r.pupilCenterX, r.pupilCenterY, r.pupilRadius, r.irisCenterX,
                            r.irisCenterY, r.irisRadius)
    return IrisResult(True, iris, geometry, quality)


def _steps(cam, steps) -> None:
    for ctrl, value in steps:
        if ctrl == Control.CAPTURE:
            cam.start(value) if value != Capture.STOP else cam.stop()
        else:
            cam.set(ctrl, value)


def run_acquire(cam, timeout: float, max_frames: int, overlay: bool,
                on_frame: Optional[Callable[[PreviewFrame], object]]) -> AcquireResult:
    if not timeout > 0:
        raise ValueError("timeout takes seconds, more than 0")
    if max_frames < 1:
        raise ValueError("max_frames takes a number, at least 1")
    try:
        _steps(cam, [(Control.RESOLUTION, 6), (Control.ZOOM, 2), (Control.FORMAT, Format.RGB24),
                     (Control.COMPRESSED_TX, 1), (Control.OVERLAY, 1 if overlay else 0),
                     (Control.AUTO_ACQUIRE, 1), (Control.CAPTURE, Capture.STREAM)])
        preview = cam.new_frame()
        nominal = cam.nominal_distance
        start = time.monotonic()
        n = in_range = 0
        acquired = False
        while n < max_frames:
            cam.grab(out=preview)
            n += 1
            distance = cam.distance
            state = distance_state(distance, nominal)
            in_range = in_range + 1 if state == 1 else 0
            gain, shutter, ir = cam.sensor_gain, cam.shutter, cam.illumination
            acquired = cam.acquired
            if on_frame is not None:
                on_frame(PreviewFrame(n, preview, distance, state, gain, shutter, ir, in_range, acquired))
            if acquired or time.monotonic() - start > timeout:
                break

        # The still: a 640 x 480 grey image cut around the iris from a 1280 x 960 frame.
        _steps(cam, [(Control.CAPTURE, Capture.STOP), (Control.RESOLUTION, 6), (Control.FORMAT, Format.GRAY8),
                     (Control.COMPRESSED_TX, 0), (Control.CAPTURE, Capture.STILL)])
        still = cam.grab()
        # The figures: one 1280 x 960 grey frame, without the guide marks.
        _steps(cam, [(Control.CAPTURE, Capture.STOP), (Control.OVERLAY, 0), (Control.RESOLUTION, 9),
                     (Control.CAPTURE, Capture.STREAM)])
        full = cam.grab()
        cam.stop()
    except BaseException:
        if cam.is_open and cam.frame_layout is not None:
            try:
                cam.stop()
            except IxError:
                pass
        raise
    taken = _dt.datetime.now(_dt.timezone.utc)
    iris = iris_search(cam._lib, full, (640, 480))
    figures = None
    if iris.found:
        g = iris.geometry  # the pupil within the iris image, top-left origin
        figures = _quality(iris.image, seed=(g.pupil_center_x, g.pupil_center_y, g.pupil_radius))
    return AcquireResult(acquired, n, preview, still, full, iris, figures, taken)
