/*
 * Scans the sysfs device folders for one vendor and product and builds each match's usbfs path
 * from its bus and device numbers. Both roots are read from the environment on each call, so a
 * changed variable counts from the next search.
 */
#include "platform/usb/UsbDevices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace usb {

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as unset.
std::string Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// A file that is missing or unreadable gives an empty string, which Find relies on.
std::string Attribute(const fs::path& device, const char* name) {
    std::ifstream in(device / name);
    std::string value;
    std::getline(in, value);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
        value.pop_back();
    return value;
}

}  // namespace

std::string UsbDevices::SysfsRoot() {
    return Setting("QVCOMM_USB_SYSFS", "/sys/bus/usb/devices");
}

std::string UsbDevices::DevfsRoot() {
    return Setting("QVCOMM_USB_DEVFS", "/dev/bus/usb");
}

std::vector<UsbDevice> UsbDevices::Find(uint16_t vendor, uint16_t product) {
    std::vector<UsbDevice> devices;
    std::error_code ec;
    // With the error code nothing is thrown for a missing root: the list is just empty.
    for (fs::directory_iterator it(SysfsRoot(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path folder = it->path();
        const std::string idVendor = Attribute(folder, "idVendor"),
                          idProduct = Attribute(folder, "idProduct");
        // Interface folders such as "1-1:1.0" have no idVendor and drop out here.
        if (idVendor.empty() || idProduct.empty()) continue;
        if (std::strtoul(idVendor.c_str(), nullptr, 16) != vendor ||
            std::strtoul(idProduct.c_str(), nullptr, 16) != product) {
            continue;
        }
        char node[64];
        // Bus 1, device 12 gives "/001/012".
        std::snprintf(node, sizeof node, "/%03d/%03d", std::atoi(Attribute(folder, "busnum").c_str()),
                      std::atoi(Attribute(folder, "devnum").c_str()));
        devices.push_back({folder.filename().string(), Attribute(folder, "serial"), DevfsRoot() + node});
    }
    // Directory order is unspecified. This is plain text order, so "1-10" comes before "1-2".
    std::sort(devices.begin(), devices.end(),
              [](const UsbDevice& a, const UsbDevice& b) { return a.name < b.name; });
    return devices;
}

}  // namespace usb
