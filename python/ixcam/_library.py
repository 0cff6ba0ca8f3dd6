"""Finding and binding the shared libraries.

libixcam is looked for, in this order: the file or folder named by the
environment variable IXCAM_LIBRARY (then nowhere else), beside this package,
in the build tree of the source checkout the package sits in, and through the
system's loader (an installed libixcam.so.1, as the Debian package
libixcam1 puts it). In a folder the link-time name (libixcam.so) is tried
before the run-time one (libixcam.so.1). libixplatform and libixsim (the
stand-in platform and the simulated camera) are taken from the folder libixcam
came from, or through the loader when libixcam did. libixplatform is loaded
first, from the same place, so that libixcam and libixsim, which both need it,
share its one device bus.

Nothing is loaded at import time: the first call that needs a library loads
it, so that the names, enums and errors of the package work without one.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from pathlib import Path
from typing import Dict, List, Optional, Tuple

from .errors import LibraryNotFound

# Per library: the names to try in a folder, first to last; the last one is
# also what the system loader is asked for when ctypes.util finds nothing.
if sys.platform == "win32":
    _FILES = {"ixcam": ["ixcam.dll"], "ixplatform": ["ixplatform.dll"], "ixsim": ["ixsim.dll"],
              "ixiso": ["ixiso.dll"]}
elif sys.platform == "darwin":
    _FILES = {"ixcam": ["libixcam.dylib", "libixcam.1.dylib"],
              "ixplatform": ["libixplatform.dylib", "libixplatform.1.dylib"],
              "ixsim": ["libixsim.dylib", "libixsim.1.dylib"],
              "ixiso": ["libixiso.dylib", "libixiso.1.dylib"]}
else:
    _FILES = {"ixcam": ["libixcam.so", "libixcam.so.1"],
              "ixplatform": ["libixplatform.so", "libixplatform.so.1"],
              "ixsim": ["libixsim.so", "libixsim.so.1"],
              "ixiso": ["libixiso.so", "libixiso.so.1"]}
_NAMES = {which: files[0] for which, files in _FILES.items()}

_PACKAGE_DIR = Path(__file__).resolve().parent
# python/ixcam/ in a checkout: the build tree is <checkout>/build.
_BUILD_DIR = _PACKAGE_DIR.parent.parent / "build" / "lib"

# Held around every call of the library that touches its device record: the
# library expects one thread at a time.
lock = threading.RLock()

_loaded: Dict[str, ctypes.CDLL] = {}
_folder: Optional[Path] = None      # where libixcam came from; None: the system loader
_ixcam_path: Optional[str] = None


def _in_folder(folder: Path, which: str) -> Path:
    """The first of the library's file names present in folder (the first
    name when none is)."""
    for name in _FILES[which]:
        if (folder / name).exists():
            return folder / name
    return folder / _NAMES[which]


def _system_name(which: str) -> str:
    """What the system loader is asked for: the run-time name ctypes.util
    finds in the loader's cache (libixcam.so.1), else that name itself."""
    return ctypes.util.find_library(which) or _FILES[which][-1]


def _candidates() -> Tuple[List[Tuple[str, Optional[Path]]], bool]:
    """(description, file or None for the system loader) in search order,
    and whether IXCAM_LIBRARY chose the one place."""
    chosen = os.environ.get("IXCAM_LIBRARY")
    if chosen:
        p = Path(chosen)
        return [(f"IXCAM_LIBRARY={chosen}", _in_folder(p, "ixcam") if p.is_dir() else p)], True
    return [
        (f"beside the package ({_PACKAGE_DIR})", _in_folder(_PACKAGE_DIR, "ixcam")),
        (f"the build tree ({_BUILD_DIR})", _in_folder(_BUILD_DIR, "ixcam")),
        ("the system loader", None),
    ], False


def ixcam() -> ctypes.CDLL:
    """libixcam with its twelve exports typed; loaded on first use."""
    lib = _loaded.get("ixcam")
    if lib is not None:
        return lib
    with lock:
        return _load_ixcam()


def _load_ixcam() -> ctypes.CDLL:
    global _folder, _ixcam_path
    lib = _loaded.get("ixcam")
    if lib is not None:
        return lib
    name = _NAMES["ixcam"]
    places, explicit = _candidates()
    looked: List[str] = []
    for what, place in places:
        if place is None:
            found = _system_name("ixcam")
            try:
                # The platform first, as from a folder below.
                if "ixplatform" not in _loaded and sys.platform != "win32":
                    platform = ctypes.CDLL(_system_name("ixplatform"))
                    _platform_prototypes(platform)
                    _loaded["ixplatform"] = platform
                lib = ctypes.CDLL(found)
            except OSError as e:
                looked.append(f"{what}: {found}: {e}")
                continue
            _folder, _ixcam_path = None, found
            break
        path = place
        if not path.exists():
            looked.append(f"{what}: {path}: no such file")
            continue
        try:
            # The platform first, from the same folder, so that the camera's
            # bus is the one libixsim publishes into.
            plat = _in_folder(path.parent, "ixplatform")
            if plat.exists() and "ixplatform" not in _loaded:
                platform = ctypes.CDLL(str(plat))
                _platform_prototypes(platform)
                _loaded["ixplatform"] = platform
            lib = ctypes.CDLL(str(path))
        except OSError as e:
            looked.append(f"{what}: {path}: {e}")
            continue
        _folder, _ixcam_path = path.parent, str(path)
        break
    if lib is None:
        hint = ("IXCAM_LIBRARY names the one place to look; unset it to search the usual ones"
                if explicit else
                "set IXCAM_LIBRARY to the library file or its folder (for example build/lib), or run make install")
        raise LibraryNotFound(f"{name} could not be loaded; looked in:\n  " + "\n  ".join(looked) + f"\n({hint})",
                              looked)
    _prototypes(lib)
    _loaded["ixcam"] = lib
    return lib


def library_path() -> str:
    """The file (or loader name) libixcam was loaded from."""
    ixcam()
    assert _ixcam_path is not None
    return _ixcam_path


def companion(which: str) -> ctypes.CDLL:
    """libixplatform or libixsim, from where libixcam came from."""
    lib = _loaded.get(which)
    if lib is not None:
        return lib
    ixcam()
    lib = _loaded.get(which)
    if lib is not None:
        return lib
    name = _NAMES[which]
    if _folder is not None:
        path = _in_folder(_folder, which)
        if not path.exists():
            raise LibraryNotFound(f"{name} is not beside {_ixcam_path} (the simulated camera and the stand-in "
                                  "platform are built with the library on Linux, not on Windows)", [str(path)])
        target = str(path)
    else:
        target = _system_name(which)
    try:
        lib = ctypes.CDLL(target)
    except OSError as e:
        raise LibraryNotFound(f"{name} could not be loaded: {e}", [target]) from None
    if which == "ixplatform":
        _platform_prototypes(lib)
    _loaded[which] = lib
    return lib


u8p = ctypes.POINTER(ctypes.c_uint8)
u32 = ctypes.c_uint32
u32p = ctypes.POINTER(ctypes.c_uint32)


class IrisRecord(ctypes.Structure):
    """IX_IRIS_IMAGE, laid out as ixcam.h fixes it."""
    _fields_ = [
        ("reserved", ctypes.c_void_p),
        ("pImage", ctypes.c_void_p),
        ("camImageWidth", ctypes.c_int32),
        ("camImageHeight", ctypes.c_int32),
        ("pIrisImage", ctypes.c_void_p),
        ("irisImageWidth", ctypes.c_int32),
        ("irisImageHeight", ctypes.c_int32),
        ("status", ctypes.c_int32),
        ("xOffset", ctypes.c_int32),
        ("yOffset", ctypes.c_int32),
        ("pupilCenterX", ctypes.c_int32),
        ("pupilCenterY", ctypes.c_int32),
        ("pupilRadius", ctypes.c_int32),
        ("irisCenterX", ctypes.c_int32),
        ("irisCenterY", ctypes.c_int32),
        ("irisRadius", ctypes.c_int32),
        ("quality_Focus", ctypes.c_int32),
        ("quality_Saturation", ctypes.c_int32),
        ("quality_SNRatio", ctypes.c_int32),
        ("quality_AvgGrayLevel", ctypes.c_int32),
        ("quality_Contrast", ctypes.c_int32),
        ("quality_OcclusionPct", ctypes.c_int32),
    ]


def proto(lib: ctypes.CDLL, name: str, restype, *argtypes) -> None:
    f = getattr(lib, name)
    f.restype = restype
    f.argtypes = list(argtypes)


def _prototypes(lib: ctypes.CDLL) -> None:
    vp = ctypes.c_void_p
    proto(lib, "IxOpen", u32)
    proto(lib, "IxClose", u32)
    proto(lib, "IxGetImage", u32, vp, u32, u32p)
    proto(lib, "IxGetControlValue", u32, u32, vp, u32, u32p)
    proto(lib, "IxSetControlValue", u32, u32, u32, u32)
    proto(lib, "IxSetControlPValue", u32, u32, vp, u32)
    proto(lib, "IxDecompressMjpg", u32, vp, u32, vp, u32, u32)
    proto(lib, "IxSaveBmpA", u32, ctypes.c_char_p, vp, u32, vp, u32)
    proto(lib, "IxSaveBmpW", u32, vp, vp, u32, vp, u32)
    proto(lib, "IxSaveJpgA", u32, ctypes.c_char_p, vp, u32)
    proto(lib, "IxSaveJpgW", u32, vp, vp, u32)
    proto(lib, "IxGetIrisImage", u32, ctypes.POINTER(IrisRecord))


# void (*)(const char16_t *text, void *context)
DebugSink = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_uint16), ctypes.c_void_p)
ClockCounter = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p)


def _platform_prototypes(lib: ctypes.CDLL) -> None:
    vp = ctypes.c_void_p
    proto(lib, "ixplat_set_debug_sink", None, DebugSink, vp)
    proto(lib, "ixplat_set_clock", None, ClockCounter, ctypes.c_int64, vp)
    proto(lib, "ixplat_fail_allocations", None, u32, u32)
    proto(lib, "ixplat_fail_call", None, ctypes.c_char_p, u32, u32, u32)
    proto(lib, "ixplat_live_allocations", ctypes.c_int64)
    proto(lib, "ixplat_reset", None)


def utf16z(text: str) -> ctypes.Array:
    """A zero-terminated UTF-16 string in memory, for the W exports."""
    data = text.encode("utf-16-le")
    buf = (ctypes.c_uint16 * (len(data) // 2 + 1))()
    ctypes.memmove(buf, data, len(data))
    return buf


def read_utf16z(ptr) -> str:
    """The zero-terminated UTF-16 text at ptr."""
    n = 0
    while ptr[n] != 0:
        n += 1
    return ctypes.string_at(ptr, 2 * n).decode("utf-16-le", errors="replace")
