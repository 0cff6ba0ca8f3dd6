"""Opening and closing, identity and controls, against the simulated camera."""
import pytest

import ixcam
import ixcam.sim as ixsim
from ixcam import Control, Format
from ixcam.sim import EventKind


def test_no_camera_raises_not_connected_with_its_code_name_and_meaning():
    with pytest.raises(ixcam.NotConnected) as info:
        ixcam.Camera()
    e = info.value
    assert (e.code, e.name, e.meaning) == (16, "IX_ERROR_NOT_CONNECTED", "no camera found")
    assert isinstance(e, ixcam.IxError) and "opening the camera" in str(e)


def test_busy_camera_raises_device_busy():
    with ixsim.SimulatedCamera(faces=ixsim.WINUSB | ixsim.DRIVER) as sim:
        sim.set_busy(True)
        with pytest.raises(ixcam.DeviceBusy) as info:
            ixcam.Camera()
    assert info.value.code == 17


def test_with_block_closes_on_an_exception(sim):
    with pytest.raises(ZeroDivisionError):
        with ixcam.Camera() as cam:
            cam.start()
            sim.clear_log()
            1 / 0
    assert not cam.is_open
    # Close stopped the camera's capture (camera control 6 back to 0) ...
    sets = [(e.control, e.value) for e in sim.log(EventKind.CTRL_SET)]
    assert (6, 0) in sets
    # ... and the library is free for the next Camera.
    with ixcam.Camera() as again:
        assert again.get(Control.LIBRARY_VERSION) == 260


def test_one_camera_at_a_time_and_close_is_idempotent(cam):
    with pytest.raises(RuntimeError, match="already open"):
        ixcam.Camera()
    cam.close()
    cam.close()
    with pytest.raises(RuntimeError, match="closed"):
        cam.get(Control.AGC)


@pytest.mark.parametrize("face, driver_version", [(ixsim.WINUSB, 0x0100), (ixsim.DRIVER, 0x0102)])
def test_info_on_both_faces(face, driver_version):
    with ixsim.SimulatedCamera(seed=1, faces=face), ixcam.Camera() as cam:
        assert cam.info == ixcam.Info(0x1209, 0x0001, "ixsim", "Simulated NIR iris camera", "0000001",
                                      driver_version, 260)
        assert cam.get(Control.PRODUCT_A) == "Simulated NIR iris camera"


@pytest.mark.parametrize("attribute, value, control, expected", [
    ("brightness", 90, Control.BRIGHTNESS, 90),
    ("overlay", True, Control.OVERLAY, 1),
    ("auto_acquire", True, Control.AUTO_ACQUIRE, 1),
    ("acquire_time", 250, Control.ACQUIRE_TIME, 250),
    ("compression_quality", 60, Control.COMPRESSION_QUALITY, 60),
    ("resolution", "640x480", Control.RESOLUTION, 6),
    ("resolution", (320, 240), Control.RESOLUTION, 4),
    ("format", "gray8", Control.FORMAT, Format.GRAY8),
    ("compressed", True, Control.COMPRESSED_TX, 1),
    ("video_source", 1, Control.CURRENT_SOURCE, 1),
])
def test_controls_round_trip(cam, attribute, value, control, expected):
    setattr(cam, attribute, value)
    assert cam.get(control) == expected
    shown = {"resolution": f"{value[0]}x{value[1]}" if isinstance(value, tuple) else value,
             "format": expected}.get(attribute, value)
    assert getattr(cam, attribute) == shown


def test_illumination_reaches_the_camera(cam, sim):
    cam.agc = False
    cam.illumination = 12
    assert cam.illumination == 12
    assert sim.register(49) == 12 * 8


def test_sizes_follow_the_resolution(cam):
    cam.resolution = 9
    assert (cam.size, cam.resolution, cam.sensor_size) == ((1280, 960), "1280x960", (1280, 1024))


@pytest.mark.parametrize("write, error", [
    (lambda c: c.set(Control.VENDOR_ID, 1), ixcam.InvalidId),
    (lambda c: c.get(Control.SENSOR_COMMAND), ixcam.InvalidId),
    (lambda c: (setattr(c, "agc", False), setattr(c, "illumination", 32)), ixcam.InvalidValue),
    (lambda c: setattr(c, "illumination", 5), ixcam.WrongState),        # the exposure control holds it
    (lambda c: c.set(Control.FORMAT, 3), ixcam.NotSupported),
    (lambda c: c.set(Control.RESOLUTION, 11), ixcam.NotSupported),      # 1600 x 1200 exceeds the sensor
    (lambda c: (c.start(), setattr(c, "resolution", 4)), ixcam.WrongState),
    (lambda c: c.set(Control.SHUTTER, 100), ixcam.WrongState),          # raw shutter while agc runs
])
def test_refusals_raise_their_result(cam, write, error):
    with pytest.raises(error) as info:
        write(cam)
    assert info.value.code == {ixcam.InvalidId: 3, ixcam.InvalidValue: 4, ixcam.NotSupported: 5,
                               ixcam.WrongState: 7}[error]


@pytest.mark.parametrize("key, value, error", [
    (Control.BRIGHTNESS, 65536, ValueError),
    (Control.BRIGHTNESS, -1, ValueError),
    (Control.BRIGHTNESS, "bright", TypeError),
    (Control.FORMAT, "bmp", ValueError),
    (Control.RESOLUTION, "640x481", ValueError),
    ("no_such_control", 1, ValueError),
])
def test_bad_values_change_nothing(cam, sim, key, value, error):
    sim.clear_log()
    with pytest.raises(error):
        cam.set(key, value)
    assert sim.log(EventKind.CTRL_SET) == []


def test_read_only_properties(cam):
    with pytest.raises(AttributeError):
        cam.distance = 3
    assert cam.nominal_distance == 128 and cam.distance == 128 and cam.acquired is False


def test_unplugged_camera_fails_and_still_closes(sim):
    cam = ixcam.Camera()
    cam.start()
    sim.unplug()
    with pytest.raises(ixcam.GeneralError):
        cam.grab()
    cam.close()
    assert not cam.is_open
