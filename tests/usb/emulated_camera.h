// The simulated camera as a real USB device: an emulated usbfs device node
// under umockdev whose every ioctl is answered from an ixsim camera, so that
// the real libusb (and the library above it) talks to the simulated firmware.
//
// One testbed per process, made before libusb starts and before any other
// thread (umockdevEnvironment); the process must run with the umockdev
// preload library, which runUnderUmockdev arranges by executing itself again.
#ifndef IXCAM_TESTS_USB_EMULATED_CAMERA_H
#define IXCAM_TESTS_USB_EMULATED_CAMERA_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <ixsim/ixsim.h>

namespace usbemu {

// Call first in main(): re-executes the program with the preload library when
// it is not loaded yet (returns only in the re-executed process), makes the
// testbed and sets the timer slack. False when umockdev is not usable.
bool runUnderUmockdev(int argc, char **argv);

struct Options {
    bool scatterGather = true;          // false: libusb splits reads into 16 KiB URBs
    std::vector<uint8_t> descriptors;   // empty: the camera's own (device + configuration)
    uint8_t bus = 1, address = 2;
    const char *name = "1-1";           // sysfs name: bus-port
    // Firmware that also describes itself to Windows: the BOS descriptor, and
    // the OS 2.0 descriptor set it hands out for vendor request osVendorCode.
    std::vector<uint8_t> bos, osSet;
    uint8_t osVendorCode = 0;
    // Or the OS 1.0 way: string descriptor 0xEE, and the extended properties
    // it hands out for vendor request osVendorCode, wIndex 5.
    std::vector<uint8_t> osString, osProperties;
    // A hostile device: with this chance in percent each answer goes wrong,
    // drawn from a generator seeded with hostileSeed: a control request
    // stalls, overflows or loses the end of its data stage; a bulk transfer
    // stalls, comes short, babbles past its end or loses its frame; or the device
    // drops off the bus mid-transfer (the URBs in flight end with -ENODEV,
    // every later ioctl fails with ENODEV, and it stays in sysfs until
    // unplugged).
    unsigned hostilePercent = 0;
    uint32_t hostileSeed = 0;
};

class EmulatedCamera {
public:
    EmulatedCamera(ixsim_camera *cam, const Options &options = Options());
    ~EmulatedCamera();
    EmulatedCamera(const EmulatedCamera &) = delete;
    EmulatedCamera &operator=(const EmulatedCamera &) = delete;

    void plug();     // the device record, its node and an "add" uevent
    void unplug();   // every ioctl fails with ENODEV from now on; "remove" uevent
    bool plugged() const;

    void setClaimedElsewhere(bool claimed);   // another program holds interface 0
    void setNoPermission(bool denied);        // the node is not accessible to us
    void setShortControlReads(bool shortReads); // device-to-host data stages lose their last byte

    // What the device sees: whether interface 0 is claimed, URBs submitted
    // and not yet reaped.
    bool claimed() const;
    size_t urbsInFlight() const;
    // Bulk IN URBs submitted so far, and the largest one.
    size_t bulkUrbs() const;
    size_t largestBulkUrb() const;
    // Answers the hostile device spoiled, and whether it dropped off the bus.
    size_t spoiled() const;
    bool droppedOff() const;


    struct State;

private:
    std::unique_ptr<State> s_;
};

}  // namespace usbemu

#endif
