"""The README's Python example as written, and the offline pip install."""
import re
import shutil
import subprocess
import sys
import venv

import pytest

from conftest import PYTHON_DIR, ROOT, child_env


def readme_example() -> str:
    section = ROOT.joinpath("README.md").read_text().split("## Python\n", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_the_readme_example_runs_as_written(tmp_path):
    run = subprocess.run([sys.executable, "-c", readme_example()], cwd=tmp_path, env=child_env(),
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0] == "Simulated NIR iris camera 1.04"
    assert lines[1].startswith("(480, 640, 3) [")
    assert lines[-1].startswith("True IrisGeometry(")
    assert (tmp_path / "iris.bmp").stat().st_size == 14 + 40 + 1024 + 640 * 480


def test_pip_installs_offline_into_a_virtual_environment(tmp_path):
    try:
        venv.create(tmp_path / "env", system_site_packages=True, with_pip=True)
    except Exception as e:  # ensurepip missing: python3-venv is not installed
        pytest.fail(f"python3 -m venv failed ({e}); make test installs python3-venv")
    python = tmp_path / "env" / "bin" / "python"
    # From a copy: pip builds in the source folder, which stays as it was.
    source = tmp_path / "src"
    shutil.copytree(PYTHON_DIR, source, ignore=shutil.ignore_patterns("tests", "__pycache__", "build", "*.egg-info"))
    subprocess.run([str(python), "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index", str(source)],
                   check=True, capture_output=True, timeout=240, cwd=tmp_path)
    env = child_env()
    env.pop("PYTHONPATH")
    code = ("import ixcam, pathlib; p = pathlib.Path(ixcam.__file__).parent; "
            "print(p.parent.name, (p / 'py.typed').exists())")
    run = subprocess.run([str(python), "-c", code], env=env, cwd=tmp_path, capture_output=True, text=True)
    assert run.stdout.split() == ["site-packages", "True"], run.stderr
    run = subprocess.run([str(python), "-m", "ixcam", "info"], env=env, cwd=tmp_path, capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0 and "serial number      0000001" in run.stdout
