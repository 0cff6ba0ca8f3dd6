"""ixcam.iso.Record: records written and read through libixiso, the PNG
payload checked with PIL (an independent decoder), malformed records refused
with a message, and `ixcam record show/extract` on the files."""
import datetime as dt
import io
import json
import subprocess

import numpy as np
import pytest
from PIL import Image

from conftest import bin_dir, child_env
from ixcam import iso


def eye(h=480, w=640, cx=330.0, cy=250.0, r=80.0):
    y, x = np.mgrid[0:h, 0:w]
    d = np.hypot(x - cx, y - cy)
    img = np.where(d > r, 210, np.where(d > 0.4 * r, 100 + 30 * np.sin(np.arctan2(y - cy, x - cx) * 24), 20))
    img = img + (x * 7 + y * 13) % 5
    upper = [(cx - 2.2 * r, cy), (cx, cy - 0.8 * r), (cx + 2.2 * r, cy)]
    lower = [(cx - 2.2 * r, cy), (cx, cy + 0.9 * r), (cx + 2.2 * r, cy)]
    return img.astype(np.uint8), (cx, cy, r), upper, lower


WHEN = dt.datetime(2026, 12, 31, 14, 30, 5, 250000, tzinfo=dt.timezone.utc)


@pytest.mark.parametrize("kind", ["vga", "cropped", "cropped_masked"])
@pytest.mark.parametrize("fmt", ["png", "jpeg2000"])
def test_round_trip_and_pil_reads_png_payloads(kind, fmt):
    img, iris, upper, lower = eye()
    rec = iso.Record.write(img, iris, kind=kind, format=fmt, eye="right", upper_lid=upper, lower_lid=lower,
                           capture_time=WHEN, quality=(91, 0x10, 0x20))
    back = iso.Record.read(rec.data)
    assert back.kind == iso.KINDS[kind] and back.format == iso.FORMATS[fmt] and back.eye == iso.EYES["right"]
    assert back.capture_time == WHEN and back.quality == [(91, 0x10, 0x20)]
    assert back.iris_diameter_min == back.iris_diameter_max == 160
    expected = iso.stored_image(img, iris, kind=kind, upper_lid=upper, lower_lid=lower)
    assert (back.width, back.height) == (expected.shape[1], expected.shape[0])
    pixels = back.image()
    assert np.array_equal(pixels, expected)
    if fmt == "png":
        with Image.open(io.BytesIO(back.payload)) as im:
            assert im.format == "PNG" and im.mode == "L"
            assert np.array_equal(np.asarray(im), expected)
    if kind == "cropped_masked":
        assert set(np.unique(expected)) >= {iso.FILL_EYELID, iso.FILL_SCLERA}


def test_malformed_records_raise_with_the_field_named():
    img, iris, _, _ = eye()
    data = bytearray(iso.Record.write(img, iris).data)
    data[38] = 4  # image type (no quality block: 16 + 22)
    with pytest.raises(iso.IsoError) as e:
        iso.Record.read(bytes(data))
    assert e.value.name == "IXISO_ERROR_MALFORMED" and "image type 4" in e.value.message
    with pytest.raises(iso.IsoError) as e:
        iso.Record.read(bytes(data[:40]))
    assert "record length" in e.value.message
    with pytest.raises(ValueError):
        iso.Record.write(img.astype(np.uint16), iris)


def test_ixcam_record_show_and_extract(tmp_path):
    img, iris, upper, lower = eye()
    rec = iso.Record.write(img, iris, kind="cropped_masked", format="jpeg2000", upper_lid=upper, lower_lid=lower,
                           eye="left", capture_time=WHEN, quality=77)
    path = tmp_path / "eye.iir"
    rec.save(path)
    tool = str(bin_dir() / "ixcam")
    run = subprocess.run([tool, "record", "show", str(path), "--json"], env=child_env(), capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    shown = json.loads(run.stdout)
    assert shown["valid"] is True and shown["representation_count"] == 1
    r = shown["representations"][0]
    assert r["kind"] == 7 and r["format_name"] == "JPEG 2000" and r["eye"] == "left"
    assert r["capture_time"] == "2026-12-31T14:30:05.250Z" and r["quality"][0]["score"] == 77
    assert r["image_length"] == rec.image_length and r["decodes"] is True
    out = tmp_path / "eye.png"
    run = subprocess.run([tool, "record", "extract", str(path), str(out)], env=child_env(), capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    with Image.open(out) as im:
        assert np.array_equal(np.asarray(im), rec.image())
    # A spoiled record: show says why, exit status 1.
    bad = bytearray(rec.data)
    bad[8:12] = (len(bad) + 1).to_bytes(4, "big")
    path.write_bytes(bytes(bad))
    run = subprocess.run([tool, "record", "show", str(path)], env=child_env(), capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 1 and "valid: no: IXISO_ERROR_MALFORMED: record length" in run.stdout


def test_ixcam_record_write_from_a_bmp(tmp_path):
    img, iris, upper, lower = eye()
    bmp = tmp_path / "eye.bmp"
    Image.fromarray(img, "L").save(bmp)
    out = tmp_path / "eye.iir"
    lids = [",".join(f"{v:g}" for p in lid for v in p) for lid in (upper, lower)]
    run = subprocess.run([str(bin_dir() / "ixcam"), "record", "write", str(bmp), str(out), "--iris",
                          ",".join(f"{v:g}" for v in iris), "--kind", "masked", "--format", "jp2", "--eye", "right",
                          "--quality", "64", "--upper-lid", lids[0], "--lower-lid", lids[1]],
                         env=child_env(), capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    rec = iso.Record.read(out.read_bytes())
    assert (rec.kind, rec.format, rec.eye, rec.quality) == (7, 0x0A, 1, [(64, 0, 0)])
    expected = iso.stored_image(img, iris, kind="cropped_masked", upper_lid=upper, lower_lid=lower)
    assert np.array_equal(rec.image(), expected)
    run = subprocess.run([str(bin_dir() / "ixcam"), "record", "write", str(bmp), str(out), "--iris", "1,2"],
                         env=child_env(), capture_output=True, text=True, timeout=60)
    assert run.returncode == 2 and "--iris" in run.stderr
