"""The simulated camera's controls as the library sees them: the eye, the
distance, faults, the wire log and the platform hooks."""
import numpy as np
import pytest

import ixcam
import ixcam.sim as ixsim
from ixcam import Control, Format
from ixcam.sim import EventKind


@pytest.mark.parametrize("distance, state", [(115, 0), (116, 1), (140, 1), (141, 2)])
def test_the_distance_state_follows_the_eye(cam, sim, distance, state):
    sim.set_eye(distance=distance)
    seen = []
    cam.acquire(max_frames=1, on_frame=seen.append)
    assert (seen[0].distance, seen[0].state) == (distance, state)
    assert cam.distance == distance


@pytest.mark.parametrize("center", [(500, 420), (760, 600)])
def test_the_iris_search_finds_the_eye_where_it_was_put(cam, sim, center):
    sim.set_eye(center=center)
    assert sim.eye.center_x == center[0] and sim.eye.present
    cam.resolution, cam.format = "1280x960", Format.GRAY8
    cam.start()
    result = cam.iris_image(cam.grab())
    x, y = result.geometry.pupil_position
    # The 1280 x 960 output is the sensor's top 960 rows, unscaled.
    assert abs(x - center[0]) <= 3 and abs(y - center[1]) <= 3


def test_queued_frames_come_first_and_in_order(cam, sim):
    cam.resolution, cam.format = "320x240", Format.MJPG
    cam.start()
    first, second = bytes(range(256)) * 4, b"\xff\xd8" + bytes(500)
    sim.queue_frame(first)
    sim.queue_frame(np.frombuffer(second, np.uint8))
    assert cam.grab().tobytes() == first and cam.grab().tobytes() == second
    assert cam.grab().tobytes()[:2] == b"\xff\xd8" and sim.frames_delivered == 3


@pytest.mark.parametrize("inject, reads", [
    (lambda sim: sim.fail(EventKind.FRAME_READ), [False, True]),              # the camera fails it
    (lambda sim: ixsim.fail_call("WinUsb_ReadPipe", 0, 1, 31), [True]),       # it never reaches the camera
])
def test_a_failed_frame_read_raises_and_the_next_grab_works(cam, sim, inject, reads):
    cam.resolution, cam.format = "320x240", Format.GRAY8
    cam.start()
    inject(sim)
    with pytest.raises(ixcam.GeneralError):
        cam.grab()
    assert cam.grab().shape == (240, 320)
    assert [e.ok for e in sim.log(EventKind.FRAME_READ)] == reads


def test_a_failed_allocation_fails_the_capture_start(cam, sim):
    cam.resolution, cam.format, cam.compressed = "640x480", Format.RGB24, True
    ixsim.fail_allocations(0, 1)
    with pytest.raises(ixcam.GeneralError):
        cam.start()
    assert cam.frame_layout is None
    with pytest.raises(ixcam.GeneralError):
        cam.grab()
    cam.start()
    assert cam.grab().shape == (480, 640, 3)


def test_registers_and_the_wire_log(cam, sim):
    sim.clear_log()
    cam.agc = False
    cam.illumination = 7
    writes = sim.log(EventKind.CTRL_SET)
    assert writes[-1].control == 49 and writes[-1].value == sim.register(49) and writes[-1].ok
    assert len(writes[-1].wire) == 8 and writes[-1].face == ixsim.WINUSB
    sim.set_register(60, 99)
    assert cam.distance == 99
    assert sim.sensor_register(53) == cam.sensor_gain


def test_unplug_and_plug_again(sim):
    with ixcam.Camera() as cam:
        sim.unplug()
        with pytest.raises(ixcam.GeneralError):
            cam.distance
    with pytest.raises(ixcam.NotConnected):
        ixcam.Camera()
    sim.plug()
    with ixcam.Camera() as cam:
        assert cam.get(Control.SERIAL_NUMBER_A) == "0000001"
    assert sim.device_path(ixsim.WINUSB)


def test_encode_mjpeg_makes_a_frame_the_decoder_takes(cam):
    picture = np.tile(np.array([[100, 128, 100, 128]], np.uint8), (240, 160)).reshape(240, 320, 2)
    frame = ixsim.encode_mjpeg(picture, 320, 240)
    decoded = ixcam.decompress(frame, Format.YUY2)
    assert decoded.shape == (240, 320, 2) and np.abs(decoded.astype(int) - picture).max() <= 2
    with pytest.raises(ValueError):
        ixsim.encode_mjpeg(picture, 322, 240)
