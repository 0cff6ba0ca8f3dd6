"""Decompression and files, against the ixcam command (a C host of the same
exports) and the library's own grab of the same frame."""
import subprocess

import numpy as np
import pytest

import ixcam
from ixcam import Format

from conftest import bin_dir


@pytest.fixture
def mjpeg(cam, sim):
    """A compressed 640 x 480 frame of the eye, as the camera sends it."""
    cam.resolution, cam.format = "640x480", Format.MJPG
    cam.start()
    frame = cam.grab().tobytes()
    cam.stop()
    return frame


@pytest.mark.parametrize("fmt, shape, dtype", [
    (Format.RGB32, (480, 640, 4), np.uint8),
    (Format.RGB24, (480, 640, 3), np.uint8),
    (Format.RGB565, (480, 640), np.uint16),
    (Format.GRAY8, (480, 640), np.uint8),
    (Format.YUY2, (480, 640, 2), np.uint8),
])
def test_decompress_equals_the_grab_of_the_same_frame(cam, sim, mjpeg, fmt, shape, dtype):
    picture = ixcam.decompress(mjpeg, fmt)
    assert picture.shape == shape and picture.dtype == dtype
    assert ixcam.decompress(bytearray(mjpeg), fmt.name.lower(), out=picture) is picture
    if fmt == Format.RGB32:
        assert (picture[..., 3] == 0).all()
        rgb24 = ixcam.decompress(mjpeg, Format.RGB24)
        assert np.array_equal(picture[..., :3], rgb24)
        return
    # The grab decodes and converts the same frame with compressed transfer;
    # source 1 keeps the preview work (and its overlay) out of the picture.
    cam.video_source = 1
    cam.resolution, cam.format, cam.compressed = "640x480", fmt, True
    cam.start()
    sim.queue_frame(mjpeg)
    assert np.array_equal(cam.grab(), picture)


@pytest.mark.parametrize("fmt", ["rgb24", "rgb32", "rgb565", "gray8"])
def test_save_bmp_writes_what_the_ixcam_command_writes(cam, mjpeg, tmp_path, fmt):
    stored = tmp_path / "frame.mjpg"
    stored.write_bytes(mjpeg)
    reference = tmp_path / "c.bmp"
    subprocess.run([str(bin_dir() / "ixcam"), "decode", str(stored), "--format", fmt, "--out", str(reference)],
                   check=True, capture_output=True)
    ours = tmp_path / "py.bmp"
    ixcam.save_bmp(ours, ixcam.decompress(mjpeg, fmt))
    assert ours.read_bytes() == reference.read_bytes()


@pytest.mark.parametrize("shape, dtype, header", [
    ((480, 640, 3), np.uint8, 54), ((480, 640), np.uint8, 1078), ((3, 5, 3), np.uint8, 54), ((2, 3), np.uint16, 66),
])
def test_bmp_rows_are_bottom_up_and_padded(tmp_path, shape, dtype, header):
    picture = np.arange(np.prod(shape), dtype=dtype).reshape(shape)
    path = tmp_path / "p.bmp"
    ixcam.save_bmp(str(path), picture)
    data = path.read_bytes()
    assert data[:2] == b"BM" and int.from_bytes(data[10:14], "little") == header
    row = picture[0].nbytes
    stride = (row + 3) & ~3
    assert len(data) == header + stride * shape[0]
    first_stored = data[header: header + row]
    assert first_stored == picture[-1].tobytes()


def test_save_jpeg_is_the_template_and_the_frame_after_its_lead_in(cam, sim, mjpeg, tmp_path):
    path = tmp_path / "eye ü.jpg"   # a name with a character beyond ASCII goes through the UTF-16 export
    ixcam.save_jpeg(path, mjpeg)
    data = path.read_bytes()
    assert len(data) == len(mjpeg) + 376 and data[452:] == mjpeg[76:]
    cam.format = Format.JPEG
    cam.start()
    sim.queue_frame(mjpeg)
    assert cam.grab().tobytes() == data


@pytest.mark.parametrize("save", [
    lambda p: ixcam.save_bmp(p, np.zeros((4, 4), np.uint8)),
    lambda p: ixcam.save_jpeg(p, b"\xff\xd8" + bytes(200)),
    lambda p: ixcam.save_bmp(str(p).encode(), np.zeros((4, 4, 3), np.uint8)),
])
def test_a_missing_folder_raises_file_error_and_creates_nothing(tmp_path, save):
    target = tmp_path / "missing" / "x.bin"
    with pytest.raises(ixcam.FileError) as info:
        save(target)
    e = info.value
    assert (e.code, e.name) == (3, "ERROR_PATH_NOT_FOUND") and isinstance(e, OSError)
    assert e.filename == str(target) and not (tmp_path / "missing").exists()


def test_a_short_frame_is_refused_as_invalid_data(tmp_path):
    with pytest.raises(ixcam.FileError) as info:
        ixcam.save_jpeg(tmp_path / "short.jpg", bytes(10))
    assert info.value.code == 13


@pytest.mark.parametrize("call, error", [
    (lambda f: ixcam.decompress(f, 3), ixcam.InvalidValue),
    (lambda f: ixcam.decompress(f, Format.JPEG), ixcam.InvalidValue),
    (lambda f: ixcam.decompress(b"\xff\xd8\xff\xd9", Format.RGB24), ixcam.GeneralError),
    (lambda f: ixcam.decompress(f, Format.RGB24, out=np.zeros((480, 640, 4), np.uint8)), ValueError),
    (lambda f: ixcam.save_bmp("x.bmp", np.zeros((4, 4, 2), np.uint8)), ValueError),
])
def test_bad_calls_raise(mjpeg, call, error):
    with pytest.raises(error):
        call(mjpeg)


def test_decompress_into_a_plain_array_turns_the_rows_round(mjpeg):
    view = ixcam.decompress(mjpeg, Format.GRAY8)
    plain = np.zeros((480, 640), np.uint8)
    assert ixcam.decompress(mjpeg, Format.GRAY8, out=plain) is plain
    assert plain.strides[0] > 0 and np.array_equal(plain, view)


def test_decompress_needs_an_open_camera(cam, mjpeg):
    cam.close()
    with pytest.raises(ixcam.GeneralError):
        ixcam.decompress(mjpeg, Format.RGB24)
