/*
 * Checks the table of device drivers behind DosOpen and the handles it gives out. A driver is
 * registered as a name with an opener; DosOpen finds the opener by name, the opener makes a device
 * object, and reads, writes and IOCtl calls on the handle go to that object until DosClose. Small
 * echo devices stand behind the names, so an answer shows which driver was reached. The last tests
 * cover device configuration bytes and the lookup of module handles.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/devices.h"
#include "host/kernel.h"

namespace {

// Echoes what it was given and names itself in every answer.
class EchoDevice : public host::Device {
  public:
    explicit EchoDevice(std::string tag) : tag_(std::move(tag)) {}
    // There is no read position: each call copies the tag from its start, cut to cb bytes, so
    // reading twice gives the same text.
    APIRET read(void* buffer, ULONG cb, ULONG* actual) override {
        *actual = std::min<ULONG>(cb, static_cast<ULONG>(tag_.size()));
        std::memcpy(buffer, tag_.data(), *actual);
        return NO_ERROR;
    }
    // Sends the category and function back as the first two data bytes, which proves that both
    // reached the driver unchanged. It needs room for two bytes and accepts a null dataLen.
    APIRET ioctl(ULONG category, ULONG function, void*, ULONG, ULONG*, void* data, ULONG dataMax,
                 ULONG* dataLen) override {
        if (dataMax < 2)
            return ERROR_INVALID_PARAMETER;
        static_cast<BYTE*>(data)[0] = static_cast<BYTE>(category);
        static_cast<BYTE*>(data)[1] = static_cast<BYTE>(function);
        if (dataLen)
            *dataLen = 2;
        return NO_ERROR;
    }

  private:
    std::string tag_;
};

host::DeviceOpener echo(std::string tag) {
    // The tag is captured by value because the opener is kept in the driver table and runs long
    // after echo has returned. Each open makes a device of its own.
    return [tag](ULONG, ULONG, std::unique_ptr<host::Device>& device) {
        device = std::make_unique<EchoDevice>(tag);
        return NO_ERROR;
    };
}

APIRET open(const char* name, HFILE& hf, ULONG& action) {
    return DosOpen(name, &hf, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr);
}

// Sixteen bytes are enough for the tags used here. If the read fails, got stays 0 and the result
// is an empty string, so the caller's comparison fails too.
std::string readAll(HFILE hf) {
    char buffer[16];
    ULONG got = 0;
    EXPECT_EQ(DosRead(hf, buffer, sizeof buffer, &got), NO_ERROR);
    return std::string(buffer, got);
}

}  // namespace

TEST(Devices, OpenDispatchesByNameWithoutRegardToCase) {
    host::registerDevice("MOUSE$", echo("mouse"));
    host::registerDevice("com1", echo("com1"));
    HFILE mouse = 0, port = 0;
    // Starts at a value no open is expected to give, so the check below proves that DosOpen wrote
    // it.
    ULONG action = 99;
    ASSERT_EQ(open("mouse$", mouse, action), NO_ERROR);
    EXPECT_EQ(action, FILE_EXISTED);
    ASSERT_EQ(open("COM1", port, action), NO_ERROR);
    EXPECT_NE(mouse, 0u);
    EXPECT_NE(mouse, port);
    // Together with the two checks above, this means the handles are exactly 1 and 2, in either
    // order.
    EXPECT_LE(std::max(mouse, port), 2u);  // small numbers, as the host gives
    EXPECT_EQ(readAll(mouse), "mouse");
    EXPECT_EQ(readAll(port), "com1");

    BYTE data[2] = {};
    ULONG dataLen = 0;
    EXPECT_EQ(DosDevIOCtl(mouse, IOCTL_POINTINGDEVICE, 95, nullptr, 0, nullptr, data, 2, &dataLen),
              NO_ERROR);
    EXPECT_EQ(data[0], IOCTL_POINTINGDEVICE);
    EXPECT_EQ(data[1], 95);
    EXPECT_EQ(dataLen, 2u);
    // One data byte is too few for the echo device, so the error comes from the driver and not
    // from the handle lookup.
    EXPECT_EQ(DosDevIOCtl(mouse, 7, 95, nullptr, 0, nullptr, data, 1, nullptr),
              ERROR_INVALID_PARAMETER);  // the driver's own answer passes through

    // The base device answers what it does not override with "invalid function".
    ULONG written = 5;
    EXPECT_EQ(DosWrite(mouse, "x", 1, &written), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(DosClose(mouse), NO_ERROR);
    EXPECT_EQ(DosClose(port), NO_ERROR);
}

TEST(Devices, ErrorsForAbsentDevicesAndBadHandles) {
    host::registerDevice(
        "APM$", [](ULONG, ULONG, std::unique_ptr<host::Device>&) { return ERROR_ACCESS_DENIED; });
    // Both start at 77 to show that a failed open sets the handle and the action to zero and does
    // not leave them as they were.
    HFILE hf = 77;
    ULONG action = 77;
    EXPECT_EQ(open("COM3", hf, action), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(hf, 0u);
    EXPECT_EQ(action, 0u);
    EXPECT_EQ(open("APM$", hf, action), ERROR_ACCESS_DENIED);  // the driver's refusal
    EXPECT_EQ(DosOpen(nullptr, &hf, &action, 0, 0, 1, 0x42, nullptr), ERROR_FILE_NOT_FOUND);

    char buffer[4];
    ULONG got = 9;
    EXPECT_EQ(DosRead(0, buffer, 4, &got), ERROR_INVALID_HANDLE);
    // A failed read also clears the count, so a caller that ignores the error does not take 9
    // bytes as read.
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(DosRead(12, buffer, 4, &got), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosWrite(12, buffer, 4, &got), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosDevIOCtl(12, 1, 0x41, nullptr, 0, nullptr, nullptr, 0, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosClose(12), ERROR_INVALID_HANDLE);

    host::registerDevice("COM3", echo("c"));
    ASSERT_EQ(open("COM3", hf, action), NO_ERROR);
    // Reading first matters: a handle lookup remembered for this thread must not outlive the close
    // that follows.
    EXPECT_EQ(readAll(hf), "c");  // this thread has just used the handle
    EXPECT_EQ(DosClose(hf), NO_ERROR);
    EXPECT_EQ(DosRead(hf, buffer, 4, &got), ERROR_INVALID_HANDLE);  // and still it is closed
    EXPECT_EQ(DosClose(hf), ERROR_INVALID_HANDLE);                  // closed twice
    // Removal ignores letter case as well: the name was registered in capitals.
    host::unregisterDevice("com3");
    EXPECT_EQ(open("COM3", hf, action), ERROR_FILE_NOT_FOUND);
}

TEST(Devices, ReplacedDriverServesLaterOpensOnly) {
    host::registerDevice("MOUSE$", echo("old"));
    HFILE first = 0, second = 0;
    ULONG action;
    ASSERT_EQ(open("MOUSE$", first, action), NO_ERROR);
    // Registering a name again replaces its opener. The first handle already has its device, so
    // only the second open gets the new one.
    host::registerDevice("MOUSE$", echo("new"));
    ASSERT_EQ(open("MOUSE$", second, action), NO_ERROR);
    EXPECT_EQ(readAll(first), "old");
    EXPECT_EQ(readAll(second), "new");
    host::unregisterAllDevices();
    EXPECT_EQ(readAll(first), "old");  // open handles keep their device
    HFILE third;
    EXPECT_EQ(open("MOUSE$", third, action), ERROR_FILE_NOT_FOUND);
    // A freed handle number is given out again.
    EXPECT_EQ(DosClose(first), NO_ERROR);
    host::registerDevice("MOUSE$", echo("again"));
    ASSERT_EQ(open("MOUSE$", third, action), NO_ERROR);
    // Reusing the number is what makes the next check meaningful: a stale lookup for this handle
    // would still answer "old".
    EXPECT_EQ(third, first);
    EXPECT_EQ(readAll(third), "again");  // not the device this thread read through it before
}

TEST(Devices, DevConfigAnswersFromItsProviderOrZero) {
    // All bits set at the start shows that the zero is written by the call when no provider has
    // been set.
    BYTE ports = 0xFF;
    EXPECT_EQ(DosDevConfig(&ports, DEVINFO_RS232), NO_ERROR);
    EXPECT_EQ(ports, 0);
    host::setDeviceConfig(DEVINFO_RS232, [] { return BYTE{4}; });
    EXPECT_EQ(DosDevConfig(&ports, DEVINFO_RS232), NO_ERROR);
    EXPECT_EQ(ports, 4);
    EXPECT_EQ(DosDevConfig(nullptr, DEVINFO_RS232), ERROR_INVALID_PARAMETER);
    // An unknown item is an error, unlike a known item without a provider, which answers 0.
    EXPECT_EQ(DosDevConfig(&ports, 99), ERROR_INVALID_PARAMETER);
}

// The program's own name is accepted in either case and with or without the .exe ending. A name
// that is not found sets the handle to zero.
TEST(Module, OnlyTheProgramsOwnModuleIsKnown) {
    HMODULE mod = 0;
    EXPECT_EQ(DosQueryModuleHandle("AMBIDEX", &mod), NO_ERROR);
    EXPECT_NE(mod, 0u);
    EXPECT_EQ(DosQueryModuleHandle("ambidex.exe", &mod), NO_ERROR);
    EXPECT_EQ(DosQueryModuleHandle("GRAPHICS", &mod), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(mod, 0u);
    EXPECT_EQ(DosQueryModuleHandle(nullptr, &mod), ERROR_MOD_NOT_FOUND);
}
