"""ixcam.iso.segment and ixcam.iso.quality against libixiso itself: the same
numbers as the C interface gives for the real photograph (read by PIL),
synthetic eyes drawn here, arrays with other strides, and the refusals."""
import numpy as np
import pytest

import ixcam.iso as iso

from conftest import ROOT

PHOTO = ROOT / "tests" / "data" / "open-iris" / "anonymized.png"


def photo():
    PIL = pytest.importorskip("PIL.Image")
    return np.asarray(PIL.open(PHOTO).convert("L"))


def drawn_eye(width=640, height=480, pupil=(322.0, 238.0, 48.0), iris=(320.0, 240.0, 112.0)):
    y, x = np.mgrid[0:height, 0:width].astype(float)
    img = np.full((height, width), 190.0)
    t = np.arctan2(y - iris[1], x - iris[0])
    d_iris = np.hypot(x - iris[0], y - iris[1])
    img[d_iris <= iris[2]] = (100 + 12 * np.sin(23 * t) + 8 * np.sin(9 * t + d_iris / 7))[d_iris <= iris[2]]
    img[np.hypot(x - pupil[0], y - pupil[1]) <= pupil[2]] = 25
    rng = np.random.default_rng(3)
    return np.clip(img + rng.normal(0, 2, img.shape), 0, 255).astype(np.uint8)


def test_photograph_boundaries_near_the_reference():
    q = iso.quality(photo())
    seg = q.segmentation
    assert q.status == "found" and seg.found
    assert np.hypot(seg.pupil.x - 328.8, seg.pupil.y - 233.4) < 2.5
    assert np.hypot(seg.iris.x - 324.7, seg.iris.y - 233.9) < 3
    assert abs(seg.iris.r - 118.5) < 3
    assert seg.upper_lid.found
    assert seg.mask.shape == (480, 640) and seg.mask.dtype == np.uint8
    assert int((seg.mask == 255).sum()) == seg.usable_pixels
    assert set(q.figures) == set(iso.FIGURE_NAMES)
    assert abs(q.figures["usable_iris_area"] - 100 * seg.usable_pixels / seg.iris_pixels) < 1e-9
    assert q.passed["iris_pupil_contrast"] and 0 <= q.overall <= 100
    assert "sharpness" not in q.passed   # no recommended value


def test_drawn_eye_and_strided_views():
    img = drawn_eye()
    seg = iso.segment(img)
    assert seg.found
    assert np.hypot(seg.pupil.x - 322, seg.pupil.y - 238) < 1 and abs(seg.pupil.r - 48) < 1
    assert np.hypot(seg.iris.x - 320, seg.iris.y - 240) < 1.5 and abs(seg.iris.r - 112) < 1.5
    assert not seg.upper_lid.found and not seg.lower_lid.found
    # A view into a wider array (row stride 700) gives the same answer; a
    # transposed or reversed view is copied first.
    wide = np.zeros((480, 700), dtype=np.uint8)
    wide[:, 30:670] = img
    same = iso.segment(wide[:, 30:670])
    assert same.pupil == seg.pupil and same.iris == seg.iris
    flipped = iso.segment(img[:, ::-1])
    assert abs(flipped.pupil.x - (639 - seg.pupil.x)) < 0.5
    seeded = iso.segment(img, seed=(325, 236, 52))
    assert np.hypot(seeded.pupil.x - 322, seeded.pupil.y - 238) < 1


@pytest.mark.parametrize("make, status", [
    (lambda: np.zeros((480, 640), np.uint8), "no_eye"),
    (lambda: np.full((480, 640), 255, np.uint8), "no_eye"),
    (lambda: np.random.default_rng(1).integers(0, 256, (480, 640)).astype(np.uint8), "no_eye"),
])
def test_pictures_without_an_eye(make, status):
    q = iso.quality(make())
    assert q.status == status
    assert q.segmentation.pupil is None and q.figures == {} and q.overall is None


@pytest.mark.parametrize("array, error", [
    (np.zeros((0, 0), np.uint8), iso.IsoError),
    (np.zeros((1, 1), np.uint8), iso.IsoError),
    (np.zeros((1, 100000), np.uint8), iso.IsoError),
    (np.zeros((480, 640, 3), np.uint8), ValueError),
    (np.zeros((480, 640), np.float32), ValueError),
])
def test_refusals(array, error):
    with pytest.raises(error) as e:
        iso.segment(array)
    if error is iso.IsoError:
        assert e.value.name == "IXISO_ERROR_IMAGE_SIZE"
