#!/usr/bin/python3
"""A grab through Python beside the same grab from C, in one run.

Opens the simulated camera, streams 640 x 480 RGB24 and grabs into one
reused array, alternately from C (ixbench_grab_loop, a plain loop over
IxGetImage) and from Python (cam.grab(out=frame)), in rounds of the same
number of frames. Prints the median time per grab of each and the extra
share that Python adds (budget: 5 %), for compressed and uncompressed
transfer.

    IXCAM_LIBRARY=build-bench/lib python3 bench/python_grab.py [--rounds N] [--frames K]
"""
import argparse
import ctypes
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))

import ixcam  # noqa: E402
import ixcam.sim  # noqa: E402

BUDGET = 5.0


def c_loop():
    lib = ctypes.CDLL(str(Path(ixcam.library_path()).parent / "libixbench_grab.so"))
    lib.ixbench_grab_loop.restype = ctypes.c_double
    lib.ixbench_grab_loop.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32]
    return lib.ixbench_grab_loop


def measure(compressed: bool, rounds: int, frames: int, loop):
    with ixcam.sim.SimulatedCamera(seed=1), ixcam.Camera() as cam:
        with cam.stream(format="rgb24", resolution="640x480", compressed=compressed):
            frame = cam.new_frame()
            grab = cam.grab
            # The library's memory behind the flipped view, for the C loop.
            address = frame.__array_interface__["data"][0] - 479 * 640 * 3
            for _ in range(20):
                grab(out=frame)
            c_times, py_times, ratios, extra_times = [], [], [], []
            for r in range(rounds):
                def c_side():
                    seconds = loop(address, frame.nbytes, frames)
                    if seconds < 0:
                        raise ixcam.IxError(int(-seconds), "grabbing from C")
                    return seconds / frames

                def py_side():
                    start = time.perf_counter()
                    for _ in range(frames):
                        grab(out=frame)
                    return (time.perf_counter() - start) / frames

                if r % 2:
                    py, c = py_side(), c_side()
                else:
                    c, py = c_side(), py_side()
                c_times.append(c)
                py_times.append(py)
                ratios.append(py / c)
                extra_times.append(py - c)
    return (statistics.median(c_times), statistics.median(py_times), statistics.median(extra_times),
            (statistics.median(ratios) - 1) * 100)


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--rounds", type=int, default=40)
    p.add_argument("--frames", type=int, default=25)
    args = p.parse_args()
    loop = c_loop()
    print(f"python grab beside C grab, 640 x 480 RGB24 into a reused array, {args.rounds} rounds of "
          f"{args.frames} frames each side ({ixcam.library_path()})")
    worst = 0.0
    for compressed in (True, False):
        c, py, extra_time, extra = measure(compressed, args.rounds, args.frames, loop)
        worst = max(worst, extra)
        transfer = "compressed  " if compressed else "uncompressed"
        print(f"  {transfer}  C {c * 1e6:8.1f} us/frame   Python {py * 1e6:8.1f} us/frame   "
              f"extra {extra_time * 1e6:+6.1f} us, {extra:+5.2f} % (budget {BUDGET:.0f} %)")
    print("within budget" if worst <= BUDGET else "OVER BUDGET")
    return 0


if __name__ == "__main__":
    sys.exit(main())
