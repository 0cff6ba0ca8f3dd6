"""The package's numbers against the public headers."""
import ctypes
import re

import pytest

import ixcam
from ixcam import _library
from ixcam.enums import READ_ONLY, WRITE_ONLY
from ixcam.errors import RESULT_TEXT

from conftest import HEADER, NAMES_HEADER


def defines(prefix):
    text = HEADER.read_text()
    return {m.group(1): int(m.group(2)) for m in re.finditer(rf"#define {prefix}(\w+)\s+(\d+)u", text)}


@pytest.mark.parametrize("enum, prefix, strip", [
    (ixcam.Control, "IX_CTRL_", ""),
    (ixcam.Format, "IX_FORMAT_", ""),
    (ixcam.Capture, "IX_CAPTURE_", ""),
    (ixcam.Result, "IX_", "ERROR_"),
])
def test_enums_equal_the_header(enum, prefix, strip):
    found = defines(prefix)
    if enum is ixcam.Result:
        found = {k[len(strip):] if k.startswith(strip) else k: v for k, v in found.items()
                 if not k.startswith(("CTRL_", "FORMAT_", "CAPTURE_"))}
    assert found and {m.name: m.value for m in enum} == found


def test_result_names_and_meanings_equal_the_names_header():
    text = NAMES_HEADER.read_text()
    names = dict(re.findall(r'case (IX_\w+): return "(IX_\w+)";', text))
    meanings = dict(re.findall(r'case (IX_\w+): return "([^"]+)";', text.split("ix_result_meaning")[1]))
    codes = {"IX_OK": 0, **{f"IX_{k}": v for k, v in defines("IX_").items() if k.startswith(("ERROR", "OK"))}}
    assert {codes[k]: (v, meanings[k]) for k, v in names.items()} == RESULT_TEXT


def test_directions_equal_the_control_table():
    rows = re.findall(r'\{(\d+), "(\w+)", (\d), (\d)\}', NAMES_HEADER.read_text())
    assert {int(i) for i, *_ in rows} == {c.value for c in ixcam.Control}
    assert {int(i) for i, _, r, w in rows if w == "0"} == {c.value for c in READ_ONLY}
    assert {int(i) for i, _, r, w in rows if r == "0"} == {c.value for c in WRITE_ONLY}


def test_iris_record_offsets_equal_the_header():
    asserted = dict(re.findall(r"IXCAM_ASSERT_OFFSET\((\w+), (\d+)\);", HEADER.read_text()))
    assert asserted
    for field, offset in asserted.items():
        assert getattr(_library.IrisRecord, field).offset == int(offset), field
    assert ctypes.sizeof(_library.IrisRecord) == 100 + 4  # 25 words, padded to the pointers' 8


@pytest.mark.parametrize("key, expected", [
    ("frame_length", ixcam.Control.FRAME_LENGTH), ("IX_CTRL_AGC", ixcam.Control.AGC), (129, 129),
    (ixcam.Control.OVERLAY, 130),
])
def test_controls_by_name_or_number(key, expected):
    from ixcam.enums import control
    assert control(key) == expected


@pytest.mark.parametrize("key, error", [("no_such", ValueError), (19, ValueError), (True, TypeError), (1.5, TypeError)])
def test_unknown_controls_are_refused(key, error):
    from ixcam.enums import control
    with pytest.raises(error):
        control(key)
