"""python -m ixcam info|acquire: the quick checks of the ixcam command.

The simulated camera is plugged in-process by default (--camera sim, or
sim-driver for its driver face); --camera device uses whatever camera the
platform finds. Exit status: 0 success, 1 a library or file error (the
message names the result code), 2 a usage error.
"""
from __future__ import annotations

import argparse
import contextlib
import json
import os
import sys
from typing import List, Optional

from . import Camera, Control, IxError, LibraryNotFound, Trace, save_bmp
from .acquire import STATES
from .camera import Info

EXIT_OK, EXIT_LIBRARY, EXIT_USAGE = 0, 1, 2


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="python -m ixcam", description="The iris camera from Python.")
    p.add_argument("--camera", choices=["sim", "sim-driver", "device"], default="sim",
                   help="the simulated camera's WinUSB or driver face, or the attached device")
    p.add_argument("--seed", type=int, default=1, help="seed of the simulated camera")
    p.add_argument("--trace", action="store_true", help="the library's debugger output on stderr")
    p.add_argument("--json", action="store_true", help="JSON output")
    sub = p.add_subparsers(dest="command", required=True)
    sub.add_parser("info", help="identity, versions, sensors, settings")
    a = sub.add_parser("acquire", help="the enrolment workflow")
    a.add_argument("--timeout", type=float, default=20.0, help="seconds of preview at most (default 20)")
    a.add_argument("--max-frames", type=int, default=600, help="preview frames at most (default 600)")
    a.add_argument("--out", default=".", help="folder for the pictures and result.json (default '.')")
    a.add_argument("--no-overlay", action="store_true", help="no guide marks in the preview")
    return p


@contextlib.contextmanager
def _session(args):
    trace = None
    if args.trace:
        import logging
        handler = logging.StreamHandler(sys.stderr)
        handler.setFormatter(logging.Formatter("%(message)s"))
        logger = logging.getLogger("ixcam.cli.trace")
        logger.addHandler(handler)
        logger.setLevel(logging.DEBUG)
        logger.propagate = False
        trace = Trace(logger, keep=False).start()
    sim = None
    try:
        if args.camera != "device":
            from .sim import DRIVER, WINUSB, SimulatedCamera
            sim = SimulatedCamera(args.seed, DRIVER if args.camera == "sim-driver" else WINUSB)
        with Camera() as cam:
            yield cam
    finally:
        if sim is not None:
            sim.close()
        if trace is not None:
            trace.stop()


def _info(cam: Camera, args) -> int:
    info = cam.info
    w0, h0 = cam.sensor_size
    r0 = cam.get(Control.RES_MAX)
    cam.video_source = 1
    w1, h1 = cam.sensor_size
    cam.video_source = 0
    rows = [
        ("vendor id", f"0x{info.vendor_id:04X}"), ("product id", f"0x{info.product_id:04X}"),
        ("manufacturer", info.manufacturer), ("product", info.product), ("serial number", info.serial_number),
        ("driver version", Info.version_text(info.driver_version)),
        ("library version", Info.version_text(info.library_version)),
        ("sensor, source 0", f"{w0} x {h0} (largest resolution id {r0})"), ("sensor, source 1", f"{w1} x {h1}"),
        ("nominal distance", str(cam.nominal_distance)), ("distance now", str(cam.distance)),
    ]
    names = ["VIDEO_SOURCE", "AGC", "BRIGHTNESS", "SHUTTER", "IR_ILLUMINATION", "FORMAT", "COMPRESSED_TX",
             "COMPRESSION_QUALITY", "TONE_CURVE", "TONE_KNEE", "RESOLUTION", "DEST_WIDTH", "DEST_HEIGHT", "ZOOM",
             "AUTO_ACQUIRE", "ACQUIRE_TIME", "OVERLAY", "RANGE_INDICATOR"]
    settings = [(n, cam.get(n)) for n in names]
    if args.json:
        doc = dict(rows)
        doc["settings"] = dict(settings)
        print(json.dumps(doc))
    else:
        for label, value in rows:
            print(f"{label:<18} {value}")
        print("settings:")
        for name, value in settings:
            print(f"  {name:<20} {value}")
    return EXIT_OK


def _acquire(cam: Camera, args) -> int:
    os.makedirs(args.out, exist_ok=True)

    def progress(p):
        if args.json:
            print(json.dumps({"frame": p.index, "distance": p.distance, "state": p.state, "gain": p.gain,
                              "shutter": p.shutter, "illumination": p.illumination, "inRange": p.in_range,
                              "acquired": int(p.acquired)}), file=sys.stderr)
        else:
            print(f"frame {p.index:3d}  distance {p.distance:3d} {STATES[p.state]:<9}  gain {p.gain:2d}  "
                  f"shutter {p.shutter:3d}  illumination {p.illumination:2d}  in range {p.in_range:3d}  "
                  f"acquired {int(p.acquired)}")

    r = cam.acquire(timeout=args.timeout, max_frames=args.max_frames, overlay=not args.no_overlay,
                    on_frame=progress)
    files = {name: os.path.join(args.out, f"{name}.bmp") for name in ("preview", "still", "full", "iris")}
    save_bmp(files["preview"], r.preview)
    save_bmp(files["still"], r.still)
    save_bmp(files["full"], r.full)
    if r.iris.found:
        save_bmp(files["iris"], r.iris.image)
    else:
        files["iris"] = None
    g, q = r.iris.geometry, r.iris.quality
    files["segmented"] = None  # the picture of the boundaries is the command's (ixcam acquire)
    files["record"] = None
    if r.segmentation is not None and r.segmentation.found:
        files["record"] = os.path.join(args.out, "iris.iir")
        r.record().save(files["record"])
    doc = {
        "acquired": r.acquired, "frames": r.frames, "irisFound": r.iris.found,
        "iris": None if g is None else {
            "xOffset": g.x_offset, "yOffset": g.y_offset, "pupilCenterX": g.pupil_center_x,
            "pupilCenterY": g.pupil_center_y, "pupilRadius": g.pupil_radius, "irisCenterX": g.iris_center_x,
            "irisCenterY": g.iris_center_y, "irisRadius": g.iris_radius},
        "quality": {"focus": q.focus, "saturation": q.saturation, "snRatio": q.sn_ratio,
                    "avgGrayLevel": q.avg_gray_level, "contrast": q.contrast, "occlusionPct": q.occlusion_pct},
        **r.iso_json(),
        "files": files,
        "attempts": 1,
    }
    result_path = os.path.join(args.out, "result.json")
    with open(result_path, "w") as f:
        json.dump(doc, f, indent=2)
        f.write("\n")
    if args.json:
        print(json.dumps(doc, indent=2))
    else:
        if r.acquired:
            print(f"acquired after {r.frames} frames")
        else:
            print(f"not acquired within {r.frames} frames; the still was taken anyway")
        if g is not None:
            x, y = g.x_offset + g.iris_center_x, g.y_offset + g.iris_center_y
            print(f"iris at ({x}, {y}) radius {g.iris_radius}, pupil radius {g.pupil_radius}; focus {q.focus}, "
                  f"saturation {q.saturation}, SNR {q.sn_ratio}, mean grey {q.avg_gray_level}, "
                  f"contrast {q.contrast}")
        else:
            print("no iris found in the full-resolution frame")
        shown = ", ".join(p for p in files.values() if p)
        print(f"pictures: {shown}\nfigures:  {result_path}")
    return EXIT_OK if r.acquired else EXIT_LIBRARY


def main(argv: Optional[List[str]] = None) -> int:
    args = _parser().parse_args(argv)
    if args.command == "acquire" and (not args.timeout > 0 or args.max_frames < 1):
        print("python -m ixcam acquire: --timeout takes seconds (more than 0), --max-frames at least 1",
              file=sys.stderr)
        return EXIT_USAGE
    try:
        with _session(args) as cam:
            return _info(cam, args) if args.command == "info" else _acquire(cam, args)
    except IxError as e:
        print(f"ixcam: {e}", file=sys.stderr)
        return EXIT_LIBRARY
    except (LibraryNotFound, OSError) as e:
        print(f"ixcam: {e}", file=sys.stderr)
        return EXIT_LIBRARY


if __name__ == "__main__":
    sys.exit(main())
