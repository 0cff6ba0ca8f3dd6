"""The library's trace in logging, and finding the library."""
import logging
import os
import shutil
import subprocess
import sys

import pytest

import ixcam
from ixcam import Control

from conftest import PYTHON_DIR, lib_dir


def test_trace_goes_to_logging_and_its_list(sim, caplog):
    caplog.set_level(logging.DEBUG, logger="ixcam.trace")
    with ixcam.Trace() as trace, ixcam.Camera() as cam:
        cam.set(Control.RESOLUTION, 6)
    assert "ixSetRes: 6\n" in trace.messages and "ixSetRes: Max res 1280 x 1024\n" in trace.messages
    assert trace.messages[-1] == "IxClose\n"
    logged = [r.getMessage() for r in caplog.records if r.name == "ixcam.trace"]
    assert logged == [m.rstrip("\n") for m in trace.messages]


def test_trace_stops_at_the_end_of_its_block(sim):
    with ixcam.Trace() as trace:
        pass
    with ixcam.Camera():
        pass
    assert trace.messages == []


def test_failed_open_is_traced():
    with ixcam.Trace(logger=None) as trace:
        with pytest.raises(ixcam.NotConnected):
            ixcam.Camera()
    assert "IxOpen: Device Not Connected\n" in trace.messages and trace.messages[-1] == "IxOpen: 16\n"


def test_trace_to_logging_keeps_no_list(sim, caplog):
    caplog.set_level(logging.INFO, logger="app")
    trace = ixcam.trace_to_logging("app", logging.INFO)
    try:
        with ixcam.Camera():
            pass
    finally:
        trace.stop()
    assert trace.messages == [] and "IxClose" in [r.getMessage() for r in caplog.records]


def run_import(env, cwd):
    code = "import ixcam\ntry:\n    ixcam.Camera()\nexcept ixcam.LibraryNotFound as e:\n    print(e)\n"
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True, text=True,
                          timeout=60).stdout


def test_a_named_library_that_is_missing_is_the_only_place_looked(tmp_path):
    missing = tmp_path / "nowhere"
    env = dict(os.environ, IXCAM_LIBRARY=str(missing), PYTHONPATH=str(PYTHON_DIR))
    out = run_import(env, tmp_path)
    assert f"IXCAM_LIBRARY={missing}: {missing}" in out and "no such file" in out
    assert "system loader" not in out


def test_without_a_library_every_place_is_named(tmp_path):
    shutil.copytree(PYTHON_DIR / "ixcam", tmp_path / "pkg" / "ixcam")
    env = {k: v for k, v in os.environ.items() if k not in ("IXCAM_LIBRARY", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(tmp_path / "pkg")
    out = run_import(env, tmp_path)
    if not out:
        pytest.skip("the system loader finds an installed libixcam")
    assert "beside the package" in out and "the build tree" in out and "the system loader" in out
    assert "set IXCAM_LIBRARY" in out


def test_the_loaded_library_is_the_named_one():
    assert os.path.samefile(lib_dir(), os.environ.get("IXCAM_LIBRARY", lib_dir()))


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="sonames are ELF's")
def test_a_folder_with_only_the_run_time_names_is_enough(tmp_path):
    # As the Debian runtime packages install them: libixcam.so.1 and its
    # companions without the link-time names. The platform comes first, so the
    # simulated camera plugged through libixsim is the one libixcam opens.
    for name in ("libixcam.so.1", "libixplatform.so.1", "libixsim.so.1"):
        (tmp_path / name).symlink_to(os.path.realpath(lib_dir() / name))
    env = dict(os.environ, IXCAM_LIBRARY=str(tmp_path), PYTHONPATH=str(PYTHON_DIR))
    code = ("import ixcam, ixcam.sim\n"
            "with ixcam.sim.SimulatedCamera(seed=1), ixcam.Camera() as cam:\n"
            "    print(ixcam.library_path(), cam.info.product)\n")
    run = subprocess.run([sys.executable, "-c", code], env=env, cwd=tmp_path, capture_output=True, text=True,
                         timeout=60)
    assert run.stdout.strip() == f"{tmp_path / 'libixcam.so.1'} Simulated NIR iris camera", run.stderr
