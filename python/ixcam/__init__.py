"""ixcam: the near-infrared iris camera as numpy arrays.

    import ixcam

    with ixcam.Camera() as cam:
        with cam.stream(format="rgb24", resolution="640x480", compressed=True):
            frame = cam.grab()            # 480 x 640 x 3, B, G, R, top row first

The package binds the library (libixcam) through ctypes; see _library for
where it looks. ixcam.sim is the simulated camera for tests and demos.
"""
from .acquire import AcquireResult, IrisGeometry, IrisResult, PreviewFrame, Quality
from .camera import Camera, Info
from .enums import RESOLUTIONS, Capture, Control, Format, Result
from .errors import (BufferTooSmall, DeviceBusy, FileError, GeneralError, InvalidId, InvalidValue, IxError,
                     LibraryNotFound, NotConnected, NotSupported, WrongState)
from .images import Layout, bgr, decompress, layout, rgb, save_bmp, save_jpeg
from .trace import Trace, trace_to_logging
from ._library import library_path

__version__ = "1.4.0"

__all__ = [
    "AcquireResult", "BufferTooSmall", "Camera", "Capture", "Control", "DeviceBusy", "FileError", "Format",
    "GeneralError", "Info", "InvalidId", "InvalidValue", "IrisGeometry", "IrisResult", "IxError", "Layout",
    "LibraryNotFound", "NotConnected", "NotSupported", "PreviewFrame", "Quality", "RESOLUTIONS", "Result",
    "Trace", "WrongState", "bgr", "decompress", "layout", "library_path", "rgb", "save_bmp", "save_jpeg",
    "trace_to_logging",
]
