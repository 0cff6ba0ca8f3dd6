"""The simulated camera's realistic eye from Python: scene choice, fixed
poses and the truth of a frame against the picture and the library's search."""
import numpy as np
import pytest

import ixcam
import ixcam.sim as ixsim
from ixcam import Format


def test_scenes_are_named_and_bad_names_refused():
    with ixsim.SimulatedCamera(plug=False) as sim:
        assert sim.scene == "plain"
        assert ixsim.SimulatedCamera.scenes()[:2] == ["plain", "realistic"]
        with pytest.raises(ValueError, match="unknown scene"):
            sim.scene = "nonesuch"
        assert sim.scene == "plain" and sim.truth() is None
    with ixsim.SimulatedCamera(scene="blink", plug=False) as sim:
        assert sim.scene == "blink"


def test_truth_agrees_with_the_picture_and_the_search():
    ixsim.reset_platform()
    with ixsim.SimulatedCamera(seed=3) as sim, ixcam.Camera() as cam:
        sim.set_person(ixsim.Person.normal(12, ixsim.LEFT_EYE))
        assert sim.scene == "person"
        cam.resolution, cam.format = "1280x960", Format.GRAY8
        cam.start()
        image = cam.grab()
        truth = sim.truth()
        grey = np.asarray(image).reshape(960, 1280)
        classes = truth.class_map
        assert classes.shape == (960, 1280) and classes.dtype == np.uint8
        # rows may come bottom-up: pick the orientation in which the pupil class is dark
        if np.median(grey[classes == ixsim.CLASS_PUPIL]) > 60:
            grey = grey[::-1]
        pupil, iris, sclera = (np.median(grey[classes == c]) for c in
                               (ixsim.CLASS_PUPIL, ixsim.CLASS_IRIS, ixsim.CLASS_SCLERA))
        assert pupil < iris < sclera
        assert (grey[classes == ixsim.CLASS_PUPIL_GLINT] >= 250).mean() > 0.9
        assert truth.realistic and truth.open and truth.glints.shape[1] == 2 and len(truth.glints) >= 1
        result = cam.iris_image(cam.grab())
        x, y = result.geometry.pupil_position
        assert abs(x - truth.pupil[0]) <= 2.5 and abs(y - truth.pupil[1]) <= 2.5
        sensor = sim.truth(ixsim.TRUTH_SENSOR)
        assert sensor.width == 1280 and sensor.height == 1024
        with pytest.raises(ValueError):
            sim.truth(7)
        with pytest.raises(ValueError, match="out of range"):
            sim.set_person(ixsim.Person(blink=3.0))


def test_ixcam_acquire_saves_the_truth_of_its_frame(tmp_path):
    import json
    import subprocess

    from PIL import Image

    from conftest import bin_dir

    out = tmp_path / "shots"
    run = subprocess.run([str(bin_dir() / "ixcam"), "--seed", "4", "acquire", "--out", str(out), "--truth",
                          str(tmp_path / "truth")], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    truth = json.loads((tmp_path / "truth" / "truth.json").read_text())
    assert truth["scene"] == "realistic" and truth["realistic"] and truth["open"]
    classes = np.asarray(Image.open(tmp_path / "truth" / "classes.png"))
    assert classes.shape == (truth["height"], truth["width"]) == (960, 1280)
    assert set(np.unique(classes)) <= set(range(1, 10))
    ys, xs = np.nonzero(classes == truth["classes"]["pupil"])
    assert abs(xs.mean() - truth["pupil"]["cx"]) < 3 and abs(ys.mean() - truth["pupil"]["cy"]) < 3
    # the class map belongs to full.bmp, the frame the figures were measured on
    full = np.asarray(Image.open(out / "full.bmp").convert("L"))
    assert np.median(full[classes == truth["classes"]["pupil"]]) < np.median(full[classes == truth["classes"]["iris"]])

    bad = subprocess.run([str(bin_dir() / "ixcam"), "--scene", "nonesuch", "info"], capture_output=True, text=True)
    assert bad.returncode == 2 and "--scene: takes one of plain, realistic" in bad.stderr
