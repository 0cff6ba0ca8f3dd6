"""The library's numbers as Python enums: controls, formats, results, capture
modes, and the resolution table. Their values are those of ixcam.h."""
from __future__ import annotations

import enum
from typing import Dict, Tuple


class Result(enum.IntEnum):
    OK = 0
    ERROR = 1
    INVALID_ID = 3
    INVALID_VALUE = 4
    NOT_SUPPORTED = 5
    WRONG_STATE = 7
    BUFFER_TOO_SMALL = 8
    NOT_CONNECTED = 16
    DEVICE_BUSY = 17


class Format(enum.IntEnum):
    """Capture and output formats. RGB24 is B, G, R per pixel; RGB32 is B, G, R, 0
    and comes only from decompress()."""
    RGB32 = 1
    RGB24 = 2
    RGB565 = 4
    GRAY8 = 6
    YUY2 = 7
    MJPG = 11
    JPEG = 19


class Capture(enum.IntEnum):
    STOP = 0
    STREAM = 1
    STILL = 2


class Control(enum.IntEnum):
    """Control identifiers, named as in ixcam.h without the IX_CTRL_ prefix."""
    AGC = 1
    WINDOW_X = 2
    WINDOW_Y = 3
    TONE_KNEE = 4
    CAMERA_48 = 5
    CAMERA_04 = 6
    BRIGHTNESS = 7
    CAPTURE = 8
    COMPRESSED_TX = 9
    COMPRESSION_QUALITY = 10
    CAMERA_07 = 11
    CAMERA_09 = 12
    FORMAT = 13
    TONE_CURVE = 14
    CAMERA_42 = 15
    SHUTTER_BASE = 16
    CAMERA_15 = 17
    CAMERA_17 = 18
    VENDOR_ID = 20
    MANUFACTURER_A = 21
    MANUFACTURER_W = 22
    CAMERA_19 = 23
    CAMERA_20 = 24
    CAMERA_23 = 25
    PRODUCT_ID = 26
    PRODUCT_A = 27
    PRODUCT_W = 28
    CAMERA_26 = 29
    RESOLUTION = 30
    DEST_WIDTH = 31
    DEST_HEIGHT = 32
    SRC_WIDTH = 33
    SRC_HEIGHT = 34
    RES_MAX = 35
    MAX_WIDTH = 36
    MAX_HEIGHT = 37
    CAMERA_35 = 38
    SERIAL_NUMBER_A = 39
    SERIAL_NUMBER_W = 40
    CAMERA_36 = 41
    SHUTTER = 42
    DRIVER_VERSION = 43
    CAMERA_08 = 44
    CAMERA_16 = 45
    CAMERA_02 = 46
    ZOOM = 47
    FRAME_LENGTH = 48
    VIDEO_SOURCE = 49
    CAMERA_67 = 50
    LIBRARY_VERSION = 51
    CAMERA_66 = 125
    SENSOR_COMMAND = 126
    SENSOR_DATA = 127
    AUTO_ACQUIRE = 128
    IR_ILLUMINATION = 129
    OVERLAY = 130
    CURRENT_SOURCE = 131
    CAMERA_54 = 132
    CAMERA_53 = 133
    ACQUIRE_TIME = 134
    RESERVED_135 = 135
    CAMERA_58 = 137
    CAMERA_58_PULSE = 138
    DISTANCE = 141
    NOMINAL_DISTANCE = 142
    ACQUIRED = 143
    CAMERA_68 = 144
    RANGE_INDICATOR = 146
    CAMERA_63 = 149


# Identifiers that only read, and those that only write.
READ_ONLY = frozenset({
    Control.SHUTTER_BASE, Control.VENDOR_ID, Control.MANUFACTURER_A, Control.MANUFACTURER_W,
    Control.PRODUCT_ID, Control.PRODUCT_A, Control.PRODUCT_W, Control.RES_MAX, Control.MAX_WIDTH,
    Control.MAX_HEIGHT, Control.SERIAL_NUMBER_A, Control.SERIAL_NUMBER_W, Control.DRIVER_VERSION,
    Control.CAMERA_08, Control.CAMERA_16, Control.FRAME_LENGTH, Control.CAMERA_67, Control.LIBRARY_VERSION,
    Control.CAMERA_66, Control.CURRENT_SOURCE, Control.RESERVED_135, Control.DISTANCE,
    Control.NOMINAL_DISTANCE, Control.ACQUIRED, Control.CAMERA_68,
})
WRITE_ONLY = frozenset({Control.SENSOR_COMMAND, Control.CAMERA_58_PULSE})

# The string controls read as text: narrow (multibyte) and UTF-16 forms.
NARROW_STRINGS = frozenset({Control.MANUFACTURER_A, Control.PRODUCT_A, Control.SERIAL_NUMBER_A})
WIDE_STRINGS = frozenset({Control.MANUFACTURER_W, Control.PRODUCT_W, Control.SERIAL_NUMBER_W})

# Resolution ids (Control.RESOLUTION) and their sizes.
RESOLUTIONS: Dict[int, Tuple[int, int]] = {
    1: (160, 120), 2: (176, 144), 3: (240, 180), 4: (320, 240), 5: (352, 288), 6: (640, 480),
    7: (800, 600), 8: (1024, 768), 9: (1280, 960), 10: (1280, 1024), 11: (1600, 1200),
    12: (2048, 1536), 14: (2560, 1920),
}


def control(key) -> Control:
    """A control by Control, number, or name (any case, IX_CTRL_ prefix optional)."""
    if isinstance(key, Control):
        return key
    if isinstance(key, str):
        name = key.strip().upper()
        if name.startswith("IX_CTRL_"):
            name = name[len("IX_CTRL_"):]
        try:
            return Control[name]
        except KeyError:
            raise ValueError(f"no control named {key!r}") from None
    if isinstance(key, int) and not isinstance(key, bool):
        try:
            return Control(key)
        except ValueError:
            raise ValueError(f"no control with identifier {key}") from None
    raise TypeError(f"a control is a Control, a name or a number, not {type(key).__name__}")


def image_format(key) -> Format:
    """A format by Format, number or name ("rgb24", "gray8", ...)."""
    if isinstance(key, Format):
        return key
    if isinstance(key, str):
        try:
            return Format[key.strip().upper()]
        except KeyError:
            raise ValueError(f"no format named {key!r} (one of {', '.join(f.name.lower() for f in Format)})") from None
    if isinstance(key, int) and not isinstance(key, bool):
        try:
            return Format(key)
        except ValueError:
            raise ValueError(f"no format with code {key}") from None
    raise TypeError(f"a format is a Format, a name or a number, not {type(key).__name__}")


def resolution_id(key) -> int:
    """A resolution id from an id, "640x480" or (640, 480)."""
    if isinstance(key, int) and not isinstance(key, bool):
        if key not in RESOLUTIONS:
            raise ValueError(f"no resolution with id {key}")
        return key
    if isinstance(key, str):
        parts = key.lower().replace(" ", "").split("x")
        if len(parts) != 2 or not all(p.isdigit() for p in parts):
            raise ValueError(f"a resolution is written WxH, e.g. '640x480', not {key!r}")
        key = (int(parts[0]), int(parts[1]))
    if isinstance(key, tuple) and len(key) == 2:
        for rid, size in RESOLUTIONS.items():
            if size == tuple(key):
                return rid
        sizes = ", ".join(f"{w}x{h}" for w, h in RESOLUTIONS.values())
        raise ValueError(f"{key[0]}x{key[1]} is not in the resolution table ({sizes})")
    raise TypeError(f"a resolution is an id, 'WxH' or (W, H), not {type(key).__name__}")
