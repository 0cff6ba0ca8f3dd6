"""Exceptions: every nonzero result of the library raises one.

The device exports answer with the library's result codes, each of which has
its own subclass of IxError; the four file exports answer with the operating
system's error code instead, which raises FileError. LibraryNotFound says that
libixcam itself could not be loaded, and where it was looked for.
"""
from __future__ import annotations

from typing import Dict, List, Optional, Type

# The library's result codes: name and meaning, as ixcam_names.h gives them.
RESULT_TEXT: Dict[int, tuple] = {
    0: ("IX_OK", "success"),
    1: ("IX_ERROR", "general failure (no device open, a transfer, read or allocation failed, "
                    "or the decoder was busy)"),
    3: ("IX_ERROR_INVALID_ID", "the control identifier is not assigned in that direction"),
    4: ("IX_ERROR_INVALID_VALUE", "the value is outside what the operation accepts"),
    5: ("IX_ERROR_NOT_SUPPORTED", "the camera or the library does not support that value"),
    7: ("IX_ERROR_WRONG_STATE", "not allowed in the current capture state"),
    8: ("IX_ERROR_BUFFER_TOO_SMALL", "the buffer is too small"),
    16: ("IX_ERROR_NOT_CONNECTED", "no camera found"),
    17: ("IX_ERROR_DEVICE_BUSY", "the camera is in use by another program"),
}

# The system error codes the file exports can answer with.
SYSTEM_ERROR_TEXT: Dict[int, tuple] = {
    2: ("ERROR_FILE_NOT_FOUND", "the file was not found"),
    3: ("ERROR_PATH_NOT_FOUND", "a folder of the path does not exist"),
    5: ("ERROR_ACCESS_DENIED", "access is denied"),
    13: ("ERROR_INVALID_DATA", "the data is invalid (a compressed frame shorter than its 76-byte lead-in)"),
    32: ("ERROR_SHARING_VIOLATION", "the file is in use"),
    39: ("ERROR_HANDLE_DISK_FULL", "the disk is full"),
    80: ("ERROR_FILE_EXISTS", "the file exists"),
    87: ("ERROR_INVALID_PARAMETER", "a parameter is invalid"),
    112: ("ERROR_DISK_FULL", "there is not enough space on the disk"),
    123: ("ERROR_INVALID_NAME", "the file name is invalid"),
    206: ("ERROR_FILENAME_EXCED_RANGE", "the file name is too long"),
}


class IxError(Exception):
    """A nonzero result of the library: code, name, meaning, and what was being done."""

    code: int
    name: str
    meaning: str
    operation: str

    def __init__(self, code: int, operation: str = "", name: Optional[str] = None, meaning: Optional[str] = None):
        known = RESULT_TEXT.get(code, (f"result {code}", "unknown result code"))
        self.code = code
        self.name = name if name is not None else known[0]
        self.meaning = meaning if meaning is not None else known[1]
        self.operation = operation
        text = f"{self.name} ({code}): {self.meaning}"
        super().__init__(f"{operation}: {text}" if operation else text)

    def __str__(self) -> str:
        return str(self.args[0]) if self.args else ""

    def __reduce__(self):
        return (type(self), (self.code, self.operation, self.name, self.meaning))


class GeneralError(IxError):
    """1, IX_ERROR: no device open; a transfer, frame read or allocation failed; the decoder was busy."""


class InvalidId(IxError):
    """3, IX_ERROR_INVALID_ID: the identifier is not assigned in that direction."""


class InvalidValue(IxError):
    """4, IX_ERROR_INVALID_VALUE: the value is outside what the operation accepts."""


class NotSupported(IxError):
    """5, IX_ERROR_NOT_SUPPORTED: the camera or the library does not support that value."""


class WrongState(IxError):
    """7, IX_ERROR_WRONG_STATE: not allowed in the current capture state."""


class BufferTooSmall(IxError):
    """8, IX_ERROR_BUFFER_TOO_SMALL: the buffer is too small."""


class NotConnected(IxError):
    """16, IX_ERROR_NOT_CONNECTED: no camera found."""


class DeviceBusy(IxError):
    """17, IX_ERROR_DEVICE_BUSY: the camera is held by another program."""


class FileError(IxError, OSError):
    """A file export failed; code is the operating system's error code."""

    filename: str

    def __init__(self, code: int, operation: str = "", filename: str = ""):
        name, meaning = SYSTEM_ERROR_TEXT.get(code, (f"system error {code}", "the file operation failed"))
        self.filename = filename
        IxError.__init__(self, code, operation, name, meaning)
        if filename:
            self.args = (f"{self.args[0]}: {filename}",)

    def __reduce__(self):
        return (type(self), (self.code, self.operation, self.filename))


class LibraryNotFound(ImportError):
    """libixcam (or a companion library) could not be loaded; places says where it was looked for."""

    def __init__(self, message: str, places: List[str]):
        super().__init__(message)
        self.places = list(places)


_BY_CODE: Dict[int, Type[IxError]] = {
    1: GeneralError, 3: InvalidId, 4: InvalidValue, 5: NotSupported, 7: WrongState,
    8: BufferTooSmall, 16: NotConnected, 17: DeviceBusy,
}


def error_for(code: int, operation: str = "") -> IxError:
    """The exception of one result code."""
    return _BY_CODE.get(code, IxError)(code, operation)


def check(code: int, operation: str) -> None:
    """Raises the result's exception unless it is 0."""
    if code:
        raise error_for(code, operation)
