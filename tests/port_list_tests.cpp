// The serial ports of a Linux computer, read from a small copy of sysfs and /dev: what stands for
// hardware is listed in name order with its stable name, its adapter's product, its driver and its
// adapter's USB ids and serial number; UART slots without a UART, virtual terminals and devices
// without a node are not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/termios/port_list.h"

namespace {

namespace fs = std::filesystem;

class PortList : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("port_list_tests_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "sys" / "class" / "tty");
        fs::create_directories(root_ / "dev" / "serial" / "by-id");
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }

    // A terminal device at DEVICE (under sys/devices), its class link, its device link to PARENT
    // (relative to the device's folder), and its node in dev.
    void tty(const std::string& name, const std::string& device, const std::string& parent, bool node = true) {
        const fs::path at = root_ / "sys" / "devices" / device / "tty" / name;
        fs::create_directories(at);
        fs::create_symlink(fs::path("../../devices") / device / "tty" / name, root_ / "sys" / "class" / "tty" / name);
        if (!parent.empty()) fs::create_symlink(parent, at / "device");
        if (node) write(root_ / "dev" / name, "");
    }
    void usbDevice(const std::string& device, const std::string& maker, const std::string& product,
                   const std::string& productId = "", const std::string& serial = "") {
        const fs::path at = root_ / "sys" / "devices" / device;
        write(at / "idVendor", "0403");
        if (!productId.empty()) write(at / "idProduct", productId);
        if (!maker.empty()) write(at / "manufacturer", maker);
        if (!product.empty()) write(at / "product", product);
        if (!serial.empty()) write(at / "serial", serial);
    }
    // The driver a device (under sys/devices) is bound to.
    void driver(const std::string& device, const std::string& name) {
        fs::create_directories(root_ / "sys" / "bus" / "drivers" / name);
        const fs::path at = root_ / "sys" / "devices" / device;
        fs::create_symlink(root_ / "sys" / "bus" / "drivers" / name, at / "driver");
    }

    std::vector<std::string> lines() {
        return shell::posix::serialPortLines(shell::posix::serialPorts(root_ / "sys", root_ / "dev"));
    }

    fs::path root_;
};

TEST_F(PortList, HardwarePortsWithTheirStableNamesAndProducts) {
    // A UART that is there, and a slot the kernel keeps without one.
    tty("ttyS0", "pnp0/00:01", "../../../00:01");
    write(root_ / "sys/devices/pnp0/00:01/tty/ttyS0/type", "4");
    driver("pnp0/00:01", "serial");
    tty("ttyS1", "platform/serial8250", "../../../serial8250");
    write(root_ / "sys/devices/platform/serial8250/tty/ttyS1/type", "0");
    // USB adapters: the port's device sits below the USB interface, below the USB device.
    usbDevice("pci0/usb1/1-1", "FTDI", "FT232R USB UART", "6001", "A10K");
    tty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0", "../../../ttyUSB0");
    driver("pci0/usb1/1-1/1-1:1.0/ttyUSB0", "ftdi_sio");
    fs::create_symlink("../../ttyUSB0", root_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0");
    usbDevice("pci0/usb1/1-2", "", "USB-Serial Controller");
    tty("ttyUSB10", "pci0/usb1/1-2/1-2:1.0/ttyUSB10", "../../../ttyUSB10");
    usbDevice("pci0/usb1/1-3", "Prolific Technology Inc.", "Prolific Technology Inc. USB-Serial Controller");
    tty("ttyUSB9", "pci0/usb1/1-3/1-3:1.0/ttyUSB9", "../../../ttyUSB9");
    // A modem-class adapter: the terminal hangs on the interface itself.
    usbDevice("pci0/usb1/1-4", "Acme", "Bench Cable", "1234");
    tty("ttyACM0", "pci0/usb1/1-4/1-4:1.0", "../../../1-4:1.0");
    driver("pci0/usb1/1-4/1-4:1.0", "cdc_acm");
    // No node in dev (another namespace's device), and a virtual terminal.
    usbDevice("pci0/usb1/1-5", "FTDI", "FT232R USB UART");
    tty("ttyUSB2", "pci0/usb1/1-5/1-5:1.0/ttyUSB2", "../../../ttyUSB2", false);
    tty("tty1", "virtual", "");

    const std::string dev = (root_ / "dev").string();
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           dev + "/ttyACM0  Acme Bench Cable  [cdc_acm, USB 0403:1234]",
                           dev + "/ttyS0  [serial]",
                           dev + "/ttyUSB0  " + dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0" +
                               "  FTDI FT232R USB UART  [ftdi_sio, USB 0403:6001, serial A10K]",
                           dev + "/ttyUSB9  Prolific Technology Inc. USB-Serial Controller",
                           dev + "/ttyUSB10  USB-Serial Controller",
                       }));
}

TEST_F(PortList, NoneWhenThereIsNoSysfs) {
    fs::remove_all(root_ / "sys");
    EXPECT_TRUE(lines().empty());
}

}  // namespace
