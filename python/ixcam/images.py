"""Pictures as numpy arrays: the layouts of the library's formats, the
top-row-first views of its bottom-up bitmaps, colour helpers, and the file
and decoder exports (decompress, save_bmp, save_jpeg).

The library's bitmaps (RGB24, RGB565, GRAY8, RGB32) are stored bottom row
first, as a Windows bitmap is. The arrays handed out are flipped views of
that memory, top row first, with no copy: a negative row stride. Colour
pixels are B, G, R (the library's order, also OpenCV's); rgb() turns them
round without a copy.
"""
from __future__ import annotations

import ctypes
import os
import struct
from dataclasses import dataclass
from typing import Optional, Tuple, Union

import numpy as np

from . import _library
from .enums import Format, image_format
from .errors import FileError, GeneralError, check

BytesLike = Union[bytes, bytearray, memoryview, np.ndarray]

LEAD_IN = 76          # bytes of a camera frame that a JPEG file does not keep
JPEG_GROWTH = 376     # a JPEG file image is the frame plus this many bytes


@dataclass(frozen=True)
class Layout:
    """How one format's picture of a given size sits in memory and in numpy."""
    format: Format
    width: int
    height: int
    dtype: np.dtype
    shape: Tuple[int, ...]   # of the picture, top row first; () for compressed frames
    nbytes: int              # bytes the library may write
    bottom_up: bool

    @property
    def compressed(self) -> bool:
        return not self.shape

    def view(self, buffer: np.ndarray) -> np.ndarray:
        """The picture over a flat uint8 buffer of nbytes, top row first (a
        compressed frame's room: the buffer itself)."""
        if self.compressed:
            return buffer
        pic = buffer[: int(np.prod(self.shape)) * self.dtype.itemsize].view(self.dtype).reshape(self.shape)
        return pic[::-1] if self.bottom_up else pic

    def new(self) -> np.ndarray:
        """A fresh picture array (uninitialised) of this layout."""
        return self.view(np.empty(self.nbytes, np.uint8))


_PIXEL = {
    Format.RGB32: (np.uint8, (4,)),
    Format.RGB24: (np.uint8, (3,)),
    Format.RGB565: (np.uint16, ()),
    Format.GRAY8: (np.uint8, ()),
    Format.YUY2: (np.uint8, (2,)),
}


def layout(fmt, width: int, height: int) -> Layout:
    """The layout of a picture (or, for MJPG and JPEG, the room for a frame)."""
    fmt = image_format(fmt)
    if fmt in _PIXEL:
        dtype, tail = _PIXEL[fmt]
        dt = np.dtype(dtype)
        shape = (height, width) + tail
        nbytes = width * height * dt.itemsize * (tail[0] if tail else 1)
        return Layout(fmt, width, height, dt, shape, nbytes, fmt != Format.YUY2)
    # A compressed frame is read into at most three bytes per pixel, as the
    # library sizes its own frame buffer; a JPEG file image adds its header.
    room = width * height * 3 + (JPEG_GROWTH if fmt == Format.JPEG else 0)
    return Layout(fmt, width, height, np.dtype(np.uint8), (), room, False)


def memory_of(array: np.ndarray, lay: Layout) -> Optional[int]:
    """The address at which the library's bytes of this picture start, when
    array lies in memory exactly as the library writes it (a flipped view of
    packed bottom-up rows, or packed top-first rows for YUY2); else None."""
    if array.dtype != lay.dtype or array.shape != lay.shape or not array.flags.writeable:
        return None
    inner = array[0]
    if not inner.flags.c_contiguous:
        return None
    row = inner.nbytes
    address = array.__array_interface__["data"][0]
    if lay.bottom_up:
        if array.strides[0] != -row:
            return None
        return address - (lay.height - 1) * row
    return address if array.strides[0] == row else None


def bottom_up_bytes(image: np.ndarray) -> Tuple[int, np.ndarray]:
    """(address, keeper) of an image's rows bottom row first, packed: the
    image's own memory when it is a flipped view of such rows, else a copy
    (keeper holds whatever must stay alive during the call)."""
    if image.ndim >= 2 and image.shape[0] > 0:
        inner = image[0]
        row = inner.nbytes
        if inner.flags.c_contiguous and image.strides[0] == -row:
            return image.__array_interface__["data"][0] - (image.shape[0] - 1) * row, image
    copy = np.ascontiguousarray(image[::-1])
    return copy.__array_interface__["data"][0], copy


def rgb(image: np.ndarray) -> np.ndarray:
    """R, G, B from a picture of the library: a reversed view of 24-bit (and
    32-bit) B, G, R pixels, the expanded channels of 5-6-5 words, or a
    read-only three-channel view of a grey image."""
    if image.ndim == 3 and image.dtype == np.uint8 and image.shape[2] in (3, 4):
        return image[..., 2::-1]
    if image.ndim == 2 and image.dtype == np.uint16:
        r = (image >> 11) & 0x1F
        g = (image >> 5) & 0x3F
        b = image & 0x1F
        out = np.empty(image.shape + (3,), np.uint8)
        out[..., 0] = (r << 3) | (r >> 2)
        out[..., 1] = (g << 2) | (g >> 4)
        out[..., 2] = (b << 3) | (b >> 2)
        return out
    if image.ndim == 2 and image.dtype == np.uint8:
        return np.broadcast_to(image[..., None], image.shape + (3,))
    raise ValueError(f"rgb() takes a 24- or 32-bit colour, 5-6-5 or grey picture, not {image.dtype} {image.shape}")


def bgr(image: np.ndarray) -> np.ndarray:
    """B, G, R from R, G, B (a reversed view): the library's colour order."""
    if image.ndim == 3 and image.shape[2] == 3:
        return image[..., ::-1]
    raise ValueError(f"bgr() takes an H x W x 3 picture, not {image.shape}")


def as_bytes(frame: BytesLike, what: str = "frame") -> np.ndarray:
    """A contiguous uint8 view (or copy) of a bytes-like frame."""
    if isinstance(frame, np.ndarray):
        if frame.dtype != np.uint8:
            raise TypeError(f"the {what} must be uint8 bytes, not {frame.dtype}")
        return np.ascontiguousarray(frame).reshape(-1)
    if isinstance(frame, (bytes, bytearray, memoryview)):
        return np.frombuffer(frame, np.uint8)
    raise TypeError(f"the {what} must be bytes, bytearray, memoryview or a uint8 array, not {type(frame).__name__}")


def frame_size(frame: np.ndarray) -> Optional[Tuple[int, int]]:
    """(width, height) from a compressed frame's SOF0 header, or None."""
    data = frame.tobytes() if frame.size < 4096 else frame[:65536].tobytes()
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        if marker == 0xFF:
            i += 1
            continue
        if marker in (0xD8, 0x01) or 0xD0 <= marker <= 0xD7:
            i += 2
            continue
        length = (data[i + 2] << 8) | data[i + 3]
        if marker == 0xC0 and i + 9 <= len(data):
            height = (data[i + 5] << 8) | data[i + 6]
            width = (data[i + 7] << 8) | data[i + 8]
            return width, height
        if marker in (0xDA, 0xD9) or length < 2:
            return None
        i += 2 + length
    return None


def decompress(frame: BytesLike, format=Format.RGB24, out: Optional[np.ndarray] = None) -> np.ndarray:
    """Decodes one compressed frame (as grabbed in MJPG) with the library's
    decoder into a picture of format RGB32, RGB24, RGB565, GRAY8 or YUY2.
    The decoder belongs to the open camera: without one this raises
    GeneralError, as the library answers."""
    lib = _library.ixcam()
    data = as_bytes(frame)
    code = int(format) if not isinstance(format, str) else int(image_format(format))
    size = frame_size(data)
    fmt = Format(code) if code in Format._value2member_map_ else None
    if fmt is None or fmt not in _PIXEL or size is None:
        # Let the library judge what we cannot size: a format outside the
        # five (4) or a frame it refuses (1).
        scratch = (ctypes.c_uint8 * 1)()
        with _library.lock:
            rc = lib.IxDecompressMjpg(scratch, 0, data.ctypes.data, data.size, code)
        check(rc or 1, "decompressing a frame")
    lay = layout(fmt, *size)
    if out is None:
        out = lay.new()
    address, flip = out_memory(out, lay)
    with _library.lock:
        rc = lib.IxDecompressMjpg(address, lay.nbytes, data.ctypes.data, data.size, int(fmt))
    check(rc, "decompressing a frame")
    if flip:
        out[...] = out[::-1].copy()
    return out


def out_memory(out: np.ndarray, lay: Layout) -> Tuple[int, bool]:
    """(address, flip) of a caller's array to write a picture into: its own
    memory when it lies as the library writes (flip False), or, for a plain
    top-row-first array of a bottom-up format, its memory with the rows to be
    turned round afterwards (flip True)."""
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
    address = memory_of(out, lay)
    if address is not None:
        return address, False
    if out.dtype == lay.dtype and out.shape == lay.shape and out.flags.c_contiguous and out.flags.writeable \
            and lay.bottom_up:
        return out.__array_interface__["data"][0], True
    raise ValueError(f"out must be a writable {lay.dtype} array of shape {lay.shape} (one that was returned "
                     f"before, or a contiguous one), not {out.dtype} {out.shape}")


def _put_info_header(fmt: Format, width: int, height: int) -> bytes:
    bpp = {Format.RGB24: 3, Format.RGB32: 4, Format.RGB565: 2, Format.GRAY8: 1}[fmt]
    stride = (width * bpp + 3) & ~3
    compression = 3 if fmt == Format.RGB565 else 0
    colours = 256 if fmt == Format.GRAY8 else 0
    head = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp * 8, compression, stride * height,
                       2835, 2835, colours, 0)
    if fmt == Format.GRAY8:
        head += bytes(b for i in range(256) for b in (i, i, i, 0))
    elif fmt == Format.RGB565:
        head += struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    return head


def _file_name(path) -> Tuple[str, object]:
    """(text for messages, argument for the A or W export)."""
    path = os.fspath(path)
    if isinstance(path, bytes):
        return os.fsdecode(path), ctypes.c_char_p(path)
    return path, _library.utf16z(path)


def save_bmp(path, image: np.ndarray) -> None:
    """Writes a picture as a BMP file through the library: H x W x 3 (B, G, R),
    H x W x 4 (B, G, R, 0), H x W uint16 (5-6-5) or H x W grey, top row first
    as the arrays of this package are. Raises FileError with the system's
    error code when the file cannot be written."""
    if not isinstance(image, np.ndarray):
        raise TypeError(f"save_bmp() takes a numpy array, not {type(image).__name__}")
    if image.ndim == 3 and image.dtype == np.uint8 and image.shape[2] in (3, 4):
        fmt = Format.RGB24 if image.shape[2] == 3 else Format.RGB32
    elif image.ndim == 2 and image.dtype == np.uint16:
        fmt = Format.RGB565
    elif image.ndim == 2 and image.dtype == np.uint8:
        fmt = Format.GRAY8
    else:
        raise ValueError(f"save_bmp() takes an H x W x 3 or x 4 uint8, H x W uint16 or H x W uint8 array, "
                         f"not {image.dtype} {image.shape}")
    height, width = image.shape[:2]
    if width == 0 or height == 0:
        raise ValueError("save_bmp() needs a picture of at least one pixel")
    header = _put_info_header(fmt, width, height)
    row = image[0].nbytes
    if row % 4 == 0:
        address, keeper = bottom_up_bytes(image)
        length = row * height
    else:
        # BMP rows are padded to four bytes; the library's are packed.
        stride = (row + 3) & ~3
        padded = np.zeros((height, stride), np.uint8)
        padded[:, :row] = np.ascontiguousarray(image[::-1]).view(np.uint8).reshape(height, row)
        keeper, address, length = padded, padded.ctypes.data, padded.nbytes
    text, name = _file_name(path)
    lib = _library.ixcam()
    save = lib.IxSaveBmpA if isinstance(name, ctypes.c_char_p) else lib.IxSaveBmpW
    rc = save(name, address, length, header, len(header))
    del keeper
    if rc:
        raise FileError(rc, "saving a BMP file", text)


def save_jpeg(path, frame: BytesLike) -> None:
    """Writes one compressed frame (as grabbed in MJPG) as a JPEG file through
    the library. Raises FileError with the system's error code."""
    data = as_bytes(frame)
    text, name = _file_name(path)
    lib = _library.ixcam()
    save = lib.IxSaveJpgA if isinstance(name, ctypes.c_char_p) else lib.IxSaveJpgW
    rc = save(name, data.ctypes.data, data.size)
    if rc:
        raise FileError(rc, "saving a JPEG file", text)
