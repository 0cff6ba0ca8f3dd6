// Descriptors parsed into libusb's records by libusb's own rules
// (descriptor.c of libusb 1.0.26, and the Linux back end's check of the
// cached descriptors), for the fuzz targets that feed the USB backend
// records no device could hand the real libusb without these same checks:
// counts trimmed to what the bytes hold, arrays sized by the counts, each
// BOS capability copied at exactly its bLength.
#ifndef IXCAM_TESTS_FUZZ_USB_LIBUSB_PARSE_H
#define IXCAM_TESTS_FUZZ_USB_LIBUSB_PARSE_H

#include <libusb.h>

#include <cstddef>
#include <cstdint>

namespace fakeusb {

// The device descriptor at the start of the kernel's descriptors file; false
// when libusb would not list the device at all.
bool parseDeviceDescriptor(const uint8_t *bytes, size_t size, libusb_device_descriptor *out);

// The active configuration (bConfigurationValue 1) of a descriptors file
// (device descriptor, then the configurations). LIBUSB_SUCCESS with *out to
// be freed by freeConfig, or libusb's error.
int parseActiveConfig(const uint8_t *bytes, size_t size, libusb_config_descriptor **out);
void freeConfig(libusb_config_descriptor *config);

// A whole BOS descriptor as read (parse_bos).
int parseBos(const uint8_t *bytes, size_t size, libusb_bos_descriptor **out);
void freeBos(libusb_bos_descriptor *bos);

}  // namespace fakeusb

#endif
