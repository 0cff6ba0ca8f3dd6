/*
 * The camera's shape in a parsed configuration, and the OS 2.0 capability in
 * a parsed BOS descriptor.
 *
 * libusb keeps the counts a descriptor announced even where the bytes behind
 * them were missing, so every array is walked only where it exists: a count
 * without its array counts nothing.
 */
#include "descriptor_shape.h"

#include "os_descriptors.h"

namespace ixplat {
namespace usb {
namespace {

constexpr uint8_t kBulkIn = 0x81;

}  // namespace

bool hasCameraInterface(const libusb_config_descriptor &config) {
    bool found = false;
    for (int i = 0; config.interface && i < config.bNumInterfaces; ++i) {
        const libusb_interface &itf = config.interface[i];
        for (int a = 0; itf.altsetting && a < itf.num_altsetting; ++a) {
            const libusb_interface_descriptor &d = itf.altsetting[a];
            if (d.bInterfaceNumber != 0 || d.bAlternateSetting != 0 || d.bInterfaceClass != 0xFF) continue;
            for (int e = 0; d.endpoint && e < d.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor &ep = d.endpoint[e];
                if (ep.bEndpointAddress == kBulkIn &&
                    (ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK)
                    found = true;
            }
        }
    }
    return found;
}

bool bosOsCapability20(const libusb_bos_descriptor &bos, uint8_t *vendorCode, uint16_t *setLength) {
    for (int i = 0; i < bos.bNumDeviceCaps; ++i) {
        const libusb_bos_dev_capability_descriptor *c = bos.dev_capability[i];
        if (c && osCapability20(reinterpret_cast<const uint8_t *>(c), c->bLength, vendorCode, setLength)) return true;
    }
    return false;
}

}  // namespace usb
}  // namespace ixplat
