/*
 * Microsoft OS descriptors, as a device without a driver package tells
 * Windows which device-interface class its WinUSB interface publishes: the
 * OS 2.0 descriptor set that a BOS platform capability points to, or the
 * OS 1.0 string descriptor 0xEE and extended properties. Parsing only; every
 * length a device reports is checked against the bytes actually received.
 */
#ifndef IXPLATFORM_USB_OS_DESCRIPTORS_H
#define IXPLATFORM_USB_OS_DESCRIPTORS_H

#include <cstddef>
#include <cstdint>

namespace ixplat {
namespace usb {

/* One BOS device capability (from its bLength on): true when it is the
 * OS 2.0 platform capability; gives the vendor request code and the length
 * of the descriptor set. */
bool osCapability20(const uint8_t *capability, size_t length, uint8_t *vendorCode, uint16_t *setLength);

/* The OS 2.0 descriptor set names `guid` ("{XXXXXXXX-...}", any case) in a
 * DeviceInterfaceGUID or DeviceInterfaceGUIDs registry property. */
bool osSet20NamesGuid(const uint8_t *set, size_t length, const char *guid);

/* String descriptor 0xEE: "MSFT100" followed by the vendor request code. */
bool osString10(const uint8_t *descriptor, size_t length, uint8_t *vendorCode);

/* An OS 1.0 extended properties descriptor names `guid` as above. */
bool osProperties10NameGuid(const uint8_t *descriptor, size_t length, const char *guid);

}  // namespace usb
}  // namespace ixplat

#endif
