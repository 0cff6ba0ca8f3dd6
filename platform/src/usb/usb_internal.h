/*
 * The Linux USB backend's shared parts: the one libusb context, the
 * time-outs, the mapping of libusb errors to Windows codes, and the device
 * behind an opened USB camera path.
 */
#ifndef IXPLATFORM_USB_INTERNAL_H
#define IXPLATFORM_USB_INTERNAL_H

#include "../internal.h"

#include <libusb.h>

#include <memory>
#include <string>

namespace ixplat {
namespace usb {

/* The process's libusb context, started on first use; null when libusb
 * cannot start (no USB file system, for one). */
libusb_context *context();

unsigned controlTimeout();
unsigned pipeTimeout();

/* libusb's error (or transfer) result as the Windows code WinUSB reports. */
DWORD winError(int libusbError);

/* One line on the debugger output, as the platform's own detail trace. */
void trace(const std::string &text);

/* The camera interface (interface 0) of an opened device. */
struct Location {
    uint8_t bus = 0, address = 0;
    uint16_t vendor = 0, product = 0;
    std::string name; /* "bus-port.port" */
};

/* Opens and claims interface 0 (the camera's, exclusive as a WinUSB open
 * is). Returns the bus device or the Windows error with a trace. */
std::shared_ptr<BusDevice> openDevice(libusb_device *device, const Location &where, DWORD *error);

}  // namespace usb
}  // namespace ixplat

#endif
