"""The enrolment flow end to end, the iris search, and python -m ixcam."""
import itertools
import json
import subprocess
import sys

import numpy as np
import pytest

import ixcam
import ixcam.iso
import ixcam.sim as ixsim
from ixcam.sim import EventKind

from conftest import bin_dir, child_env


@pytest.fixture
def steady_clock():
    """A performance counter that advances 50 ms per reading: the acquire
    time passes after a fixed number of frames, whatever the machine's speed."""
    ticks = itertools.count(0, 50)
    ixsim.set_clock(lambda: next(ticks), 1000)
    yield
    ixsim.set_clock(None)


def test_acquire_end_to_end(cam, sim, steady_clock):
    seen = []
    result = cam.acquire(timeout=30, on_frame=lambda p: seen.append((p.index, p.state_text, p.acquired)))
    assert result.acquired and result.frames == len(seen) >= 7
    assert [s[0] for s in seen] == list(range(1, result.frames + 1))
    assert seen[-1] == (result.frames, "in range", True) and not any(a for _, _, a in seen[:-1])
    assert (result.preview.shape, result.still.shape, result.full.shape) == ((480, 640, 3), (480, 640), (960, 1280))
    iris = result.iris
    assert iris.found and iris.image.shape == (480, 640)
    # The eye sits at the sensor's centre; the full frame is the 1280 x 960 window.
    x, y = iris.geometry.pupil_position
    assert abs(x - 640) <= 4 and abs(y - 480) <= 40
    assert iris.quality.focus > 0 and iris.geometry.iris_radius == 128
    # The same search through iris_image() gives the same answer and picture.
    again = cam.iris_image(result.full)
    assert again.geometry == iris.geometry and again.quality == iris.quality
    assert np.array_equal(again.image, iris.image)
    # The still switched the illumination off, and capture ended stopped.
    assert cam.capture == ixcam.Capture.STOP and cam.overlay is False


def test_no_eye_is_not_acquired_and_the_still_is_taken_anyway(cam, sim):
    sim.remove_eye()
    result = cam.acquire(max_frames=4)
    assert not result.acquired and result.frames == 4
    assert not result.iris.found and result.iris.geometry is None and result.iris.image is None
    assert result.still.shape == (480, 640)
    assert result.figures is None and result.score == 0
    assert result.iso_json() == {"segmentation": {"status": "no_iris_image"}, "iso29794_6": None}
    with pytest.raises(ValueError, match="no eye was measured"):
        result.record()


def test_acquire_segments_judges_and_records_the_iris_image(cam, sim, steady_clock):
    result = cam.acquire(timeout=30)
    seg, g = result.segmentation, result.iris.geometry
    # The iris image's pixels, origin top left: the pupil near the camera library's.
    assert seg.found and abs(seg.pupil.x - g.pupil_center_x) <= 4 and abs(seg.pupil.y - g.pupil_center_y) <= 4
    assert seg.iris.r > seg.pupil.r and 0 < seg.usable_pixels <= seg.iris_pixels
    assert set(result.figures.figures) == set(ixcam.iso.FIGURE_NAMES) and 0 <= result.score <= 100
    doc = result.iso_json()
    assert doc["segmentation"]["status"] == "found"
    assert doc["iso29794_6"]["figures"]["usable_iris_area"]["pass"] in (True, False)
    for kind, fmt in (("vga", "png"), ("cropped", "jp2"), ("cropped_masked", "jp2")):
        rec = ixcam.iso.Record.read(result.record(kind=kind, format=fmt, eye="left").data)
        assert (rec.kind, rec.format, rec.eye) == (ixcam.iso.KINDS[kind], ixcam.iso.FORMATS[fmt], 2)
        assert rec.quality == [(round(result.score), 0, 0)] and rec.capture_time == result.capture_time.replace(
            microsecond=result.capture_time.microsecond // 1000 * 1000)
        if kind == "vga":
            assert np.array_equal(rec.image(), result.iris.image)


def test_a_callback_that_raises_stops_the_preview(cam, sim):
    def stop(p):
        raise KeyboardInterrupt
    with pytest.raises(KeyboardInterrupt):
        cam.acquire(on_frame=stop)
    assert cam.capture == ixcam.Capture.STOP
    assert len(sim.log(EventKind.FRAME_READ)) == 1


@pytest.mark.parametrize("shape, iris_size", [
    ((480, 640), (640, 480)), ((360, 640), (642, 360)), ((360, 640), (322, 200)), ((719, 1280), (640, 480)),
])
def test_iris_image_refuses_sizes_the_search_cannot_take(cam, shape, iris_size):
    with pytest.raises(ValueError):
        cam.iris_image(np.zeros(shape, np.uint8), iris_size)


def test_iris_image_of_a_top_first_copy_equals_that_of_the_view(cam, sim, steady_clock):
    full = cam.acquire().full
    plain = np.ascontiguousarray(full)
    assert plain.strides[0] > 0
    assert cam.iris_image(plain).geometry == cam.iris_image(full).geometry


def test_python_m_ixcam_acquire_writes_what_the_command_writes(tmp_path):
    ours, theirs = tmp_path / "py", tmp_path / "c"
    run = subprocess.run([sys.executable, "-m", "ixcam", "acquire", "--out", str(ours)], env=child_env(),
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert "acquired after" in run.stdout and run.stdout.startswith("frame   1  distance")
    subprocess.run([str(bin_dir() / "ixcam"), "acquire", "--out", str(theirs)], check=True, capture_output=True,
                   timeout=120)
    a, b = json.loads((ours / "result.json").read_text()), json.loads((theirs / "result.json").read_text())
    assert a.keys() == b.keys() and a["quality"].keys() == b["quality"].keys() and a["iris"].keys() == b["iris"].keys()
    assert a["irisFound"] and b["irisFound"]
    assert a["segmentation"].keys() == b["segmentation"].keys()
    assert a["iso29794_6"]["figures"].keys() == b["iso29794_6"]["figures"].keys()
    mine, cs = (ixcam.iso.Record.read((d / "iris.iir").read_bytes()) for d in (ours, theirs))
    assert (mine.kind, mine.format, len(mine.quality)) == (cs.kind, cs.format, 1)
    for name in ("preview", "still", "full", "iris"):
        mine, cs = (ours / f"{name}.bmp").read_bytes(), (theirs / f"{name}.bmp").read_bytes()
        header = int.from_bytes(cs[10:14], "little")
        assert len(mine) == len(cs) and mine[:header] == cs[:header], name


@pytest.mark.parametrize("args, code, text", [
    (["info"], 0, "product            Simulated NIR iris camera"),
    (["--camera", "sim-driver", "info"], 0, "driver version     1.02"),
    (["--json", "info"], 0, '"serial number": "0000001"'),
    (["--camera", "device", "info"], 1, "IX_ERROR_NOT_CONNECTED (16)"),
    (["acquire", "--timeout", "0"], 2, "--timeout"),
    (["fly"], 2, "invalid choice"),
])
def test_python_m_ixcam(args, code, text):
    run = subprocess.run([sys.executable, "-m", "ixcam", *args], env=child_env(), capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == code and text in run.stdout + run.stderr


def test_trace_option_prints_the_library_messages():
    run = subprocess.run([sys.executable, "-m", "ixcam", "--trace", "info"], env=child_env(), capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0 and "IxOpen: 0\n" in run.stderr and "vendor id" in run.stdout
