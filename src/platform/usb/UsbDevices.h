#pragma once
// USB devices found through sysfs: vendor and product from idVendor and
// idProduct, the serial number from the iSerial string, and the usbfs node
// /dev/bus/usb/<bus>/<device>. Both roots are settings ($QVCOMM_USB_SYSFS,
// $QVCOMM_USB_DEVFS) so that tests can point them at a temporary folder.
#include <cstdint>
#include <string>
#include <vector>

namespace usb {

struct UsbDevice {
    // The device's folder name in sysfs ("1-1.2"), the order of finding.
    std::string name;
    std::string serialNumber;
    std::string node;
};

class UsbDevices {
  public:
    static std::string SysfsRoot();
    static std::string DevfsRoot();
    // The present devices of that vendor and product, in sysfs name order.
    static std::vector<UsbDevice> Find(uint16_t vendor, uint16_t product);
};

}  // namespace usb
