/*
 * A build without USB support (IXCAM_USB off, or no libusb-1.0): no real
 * device is ever offered, and the USB hooks answer as for an empty bus.
 */
#include "../internal.h"

namespace ixplat {

void usbReset() {}
void usbAppendInterfaces(const GUID &, std::vector<BusInterface> *) {}
UsbOpen usbOpenPath(const std::u16string &, std::shared_ptr<BusEntry> *, DWORD *) { return UsbOpen::NotUsb; }

}  // namespace ixplat

extern "C" void ixplat_set_usb_timeouts(uint32_t, uint32_t) {}
extern "C" int ixplat_usb_list(ixplat_usb_device *, int) { return -1; }
