"""Fixtures: a fresh simulated camera per test, the library opened on it,
and the paths of the checkout (headers, the ixcam command).

ctest runs these with IXCAM_LIBRARY set to its build's lib folder and
IXCAM_BIN to its bin folder; run by hand, the package finds build/.
"""
import os
import sys
from pathlib import Path

import pytest

PYTHON_DIR = Path(__file__).resolve().parent.parent
ROOT = PYTHON_DIR.parent
sys.path.insert(0, str(PYTHON_DIR))

import ixcam  # noqa: E402
import ixcam.sim as ixsim  # noqa: E402

HEADER = ROOT / "include" / "ixcam" / "ixcam.h"
NAMES_HEADER = ROOT / "include" / "ixcam" / "ixcam_names.h"


def lib_dir() -> Path:
    return Path(ixcam.library_path()).parent


def bin_dir() -> Path:
    return Path(os.environ.get("IXCAM_BIN") or lib_dir().parent / "bin")


def child_env(**extra) -> dict:
    """The environment for a child Python that imports this checkout's package."""
    env = dict(os.environ)
    env["PYTHONPATH"] = str(PYTHON_DIR) + os.pathsep + env.get("PYTHONPATH", "")
    env.setdefault("IXCAM_LIBRARY", str(lib_dir()))
    env.update(extra)
    return env


@pytest.fixture(autouse=True)
def clean_platform():
    yield
    ixsim.reset_platform()


@pytest.fixture
def sim():
    with ixsim.SimulatedCamera(seed=1) as s:
        yield s


@pytest.fixture
def cam(sim):
    with ixcam.Camera() as c:
        yield c
