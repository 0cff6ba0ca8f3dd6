"""Frames as arrays: every format's shape and pixels against the bytes the
library writes for the same frame into plain memory, the no-copy views, and
buffer reuse."""
import ctypes
import threading
import tracemalloc

import numpy as np
import pytest

import ixcam
from ixcam import Capture, Control, Format
from ixcam.sim import EventKind


def raw_grab(size):
    """One IxGetImage into plain memory, as a C host does: (bytes, length)."""
    buf = (ctypes.c_uint8 * size)()
    length = ctypes.c_uint32(0)
    rc = ixcam._library.ixcam().IxGetImage(buf, size, ctypes.byref(length))
    assert rc == 0
    return bytes(buf)[: length.value], length.value


def start(cam, fmt, compressed, resolution="640x480", source=0):
    cam.video_source = source
    cam.resolution = resolution
    cam.format = fmt
    cam.compressed = compressed
    cam.start()


# format, compressed transfer, shape, dtype
CASES = [
    (Format.RGB24, 0, (480, 640, 3), np.uint8),
    (Format.RGB24, 1, (480, 640, 3), np.uint8),
    (Format.RGB565, 1, (480, 640), np.uint16),
    (Format.GRAY8, 0, (480, 640), np.uint8),
    (Format.YUY2, 0, (480, 640, 2), np.uint8),
    (Format.YUY2, 1, (480, 640, 2), np.uint8),
    (Format.MJPG, 1, None, np.uint8),
    (Format.JPEG, 1, None, np.uint8),
]


@pytest.mark.parametrize("fmt, compressed, shape, dtype", CASES)
@pytest.mark.parametrize("source", [0, 1])
def test_every_format_equals_the_library_bytes(cam, sim, fmt, compressed, shape, dtype, source):
    start(cam, fmt, compressed, source=source)
    frame = sim.render_frame()
    for _ in range(2):
        sim.queue_frame(frame)
    expected, length = raw_grab(640 * 480 * 3 + 4096)
    got = cam.grab()
    assert got.dtype == dtype
    if shape is None:
        assert got.ndim == 1 and got.tobytes() == expected
        assert cam.frame_length == len(frame)
        if fmt == Format.JPEG:
            assert got[:2].tobytes() == b"\xff\xd8" and got.size == len(frame) + 376
        return
    assert got.shape == shape
    # Bitmaps come bottom-up from the library: the array's last row is its first.
    rows = got if fmt == Format.YUY2 else got[::-1]
    assert np.ascontiguousarray(rows).tobytes() == expected


def test_bitmaps_are_flipped_views_without_a_copy(cam):
    start(cam, Format.RGB24, 1)
    frame = cam.grab()
    base = frame.base
    while base is not None and base.base is not None:
        base = base.base
    assert frame.strides == (-640 * 3, 3, 1)
    assert np.shares_memory(frame, base) and base.nbytes == 640 * 480 * 3
    # The top-left pixel is the first pixel of the library's last row.
    flat = np.frombuffer(base, np.uint8)
    assert frame[0, 0].tobytes() == flat[479 * 1920: 479 * 1920 + 3].tobytes()
    assert ixcam.rgb(frame)[0, 0].tolist() == frame[0, 0, ::-1].tolist()
    assert np.shares_memory(ixcam.rgb(frame), frame)


def test_grab_into_a_reused_array_writes_in_place(cam, sim):
    start(cam, Format.GRAY8, 0)
    out = cam.new_frame()
    address = out.__array_interface__["data"][0]
    frames = []
    for _ in range(3):
        frame = sim.render_frame()
        sim.queue_frame(frame)
        sim.queue_frame(frame)
        expected, _ = raw_grab(640 * 480)
        assert cam.grab(out=out) is out
        assert out.__array_interface__["data"][0] == address
        assert out[::-1].tobytes() == expected
        frames.append(expected)
    assert frames[0] != frames[2]  # the exposure control moved the picture on


@pytest.mark.parametrize("fmt, compressed", [(Format.RGB24, 1), (Format.GRAY8, 0), (Format.MJPG, 1)])
def test_grabs_into_a_reused_array_copy_nothing(cam, fmt, compressed):
    start(cam, fmt, compressed)
    out = cam.new_frame()
    cam.grab(out=out)
    tracemalloc.start()
    try:
        for _ in range(5):
            cam.grab(out=out)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 64 * 1024     # a 640 x 480 frame is 300 to 900 KB


def test_a_plain_top_first_array_is_turned_round(cam, sim):
    start(cam, Format.RGB24, 1)
    frame = sim.render_frame()
    sim.queue_frame(frame)
    sim.queue_frame(frame)
    reference = cam.grab().copy()
    plain = np.zeros((480, 640, 3), np.uint8)
    assert cam.grab(out=plain) is plain
    assert np.array_equal(plain, reference)


@pytest.mark.parametrize("out", [
    np.zeros((480, 640, 3), np.uint16),
    np.zeros((480, 640), np.uint8),
    np.zeros((480, 640, 3), np.uint8)[:, ::2],
    np.zeros((480, 640, 3), np.uint8)[::-1].copy()[::-1][:, :, ::-1],
    "not an array",
])
def test_unfit_out_is_refused_before_any_frame_is_read(cam, sim, out):
    start(cam, Format.RGB24, 1)
    before = sim.frames_delivered
    with pytest.raises((ValueError, TypeError)):
        cam.grab(out=out)
    assert sim.frames_delivered == before


def test_compressed_frames_reuse_a_buffer(cam, sim):
    start(cam, Format.MJPG, 1)
    room = cam.new_frame()
    assert room.shape == (640 * 480 * 3,)
    frame = cam.grab(out=room)
    assert np.shares_memory(frame, room) and frame.size == cam.frame_length < room.size
    assert cam.grab(out=room)[:2].tobytes() == b"\xff\xd8"


def test_compressed_frame_into_a_short_buffer_raises_buffer_too_small(cam, sim):
    start(cam, Format.JPEG, 1)
    with pytest.raises(ixcam.BufferTooSmall) as info:
        cam.grab(out=np.zeros(1000, np.uint8))
    assert info.value.code == 8


def test_full_resolution_still_is_a_640_by_480_grey_image(cam, sim):
    start(cam, Format.GRAY8, 0)
    cam.stop()
    for _ in range(2):          # a second start while the still runs: the same still again
        cam.start(Capture.STILL)
        assert cam.size == (1280, 960)
        still = cam.grab()
        assert still.shape == (480, 640) and still.dtype == np.uint8
    cam.stop()
    assert cam.size == (640, 480)


def test_settings_changed_while_capturing_wait_for_the_next_start(cam, sim):
    start(cam, Format.RGB24, 1)
    cam.format = Format.GRAY8
    assert cam.grab().shape == (480, 640, 3)
    cam.start()
    assert cam.grab().shape == (480, 640)


def test_frames_iterates_and_stops_the_capture_it_started(cam, sim):
    cam.resolution, cam.format = "320x240", "rgb24"
    shapes = [f.shape for f in cam.frames(3)]
    assert shapes == [(240, 320, 3)] * 3
    assert cam.capture == Capture.STOP
    assert len(sim.log(EventKind.FRAME_READ)) == 3


@pytest.mark.parametrize("failure", [ZeroDivisionError, ixcam.GeneralError])
def test_stream_stops_capture_whatever_ends_the_block(cam, sim, failure):
    with pytest.raises(failure):
        with cam.stream(format="gray8", resolution="320x240"):
            assert cam.capture == Capture.STREAM
            if failure is ixcam.GeneralError:
                sim.fail(EventKind.FRAME_READ)
                cam.grab()
            raise failure(1, "x") if failure is ixcam.GeneralError else failure()
    assert cam.capture == Capture.STOP


def test_grab_while_stopped_raises_the_library_result(cam):
    with pytest.raises(ixcam.GeneralError):
        cam.grab()
    cam.resolution = "320x240"
    cam.start()
    cam.video_source = 1       # a source whose capture is off
    with pytest.raises(ixcam.WrongState):
        cam.grab()


def test_rgb565_expands_to_the_colour_of_rgb24(cam, sim):
    start(cam, Format.RGB565, 1, source=1)
    frame = sim.render_frame()
    sim.queue_frame(frame)
    words = cam.grab()
    cam.stop()
    start(cam, Format.RGB24, 1, source=1)
    sim.queue_frame(frame)
    colour = ixcam.rgb(cam.grab())
    expanded = ixcam.rgb(words)
    # 5-6-5 keeps the top bits of each channel.
    assert np.array_equal(expanded[..., 0] & 0xF8, colour[..., 0] & 0xF8)
    assert np.array_equal(expanded[..., 1] & 0xFC, colour[..., 1] & 0xFC)
    assert np.array_equal(expanded[..., 2] & 0xF8, colour[..., 2] & 0xF8)


def test_threads_share_a_camera(cam, sim):
    start(cam, Format.GRAY8, 0, resolution="320x240")
    failures = []

    def reader(control, expected):
        try:
            for _ in range(300):
                assert cam.get(control) == expected
        except BaseException as e:  # noqa: BLE001 - reported below
            failures.append(e)

    threads = [threading.Thread(target=reader, args=a)
               for a in ((Control.LIBRARY_VERSION, 260), (Control.NOMINAL_DISTANCE, 128), (Control.DEST_WIDTH, 320))]
    for t in threads:
        t.start()
    frames = [cam.grab().shape for _ in range(20)]
    for t in threads:
        t.join()
    assert failures == [] and frames == [(240, 320)] * 20
