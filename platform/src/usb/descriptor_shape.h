/*
 * What the backend reads from the descriptors libusb parsed for it: whether
 * a configuration has the camera's interface, and which BOS capability is
 * the Microsoft OS 2.0 one. Pure functions over libusb's records, so that
 * they can be fed arbitrary descriptors without a device.
 */
#ifndef IXPLATFORM_USB_DESCRIPTOR_SHAPE_H
#define IXPLATFORM_USB_DESCRIPTOR_SHAPE_H

#include <libusb.h>

#include <cstdint>

namespace ixplat {
namespace usb {

/* Interface 0, setting 0 is vendor-specific with bulk IN endpoint 0x81. */
bool hasCameraInterface(const libusb_config_descriptor &config);

/* The first OS 2.0 platform capability of a BOS descriptor: its vendor
 * request code and the length of the descriptor set it announces. */
bool bosOsCapability20(const libusb_bos_descriptor &bos, uint8_t *vendorCode, uint16_t *setLength);

}  // namespace usb
}  // namespace ixplat

#endif
