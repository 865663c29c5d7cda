// The device table. Drivers are looked up by name when a handle is opened; each handle then
// keeps its own Device until it is closed. Calls reach the device outside the table's lock,
// so one slow read does not hold up other handles, and with kills held off, so a driver
// never dies holding its own locks.
#include "host/devices.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <map>
#include <mutex>

#include "host/base/host_lock.h"
#include "host/kernel.h"
#include "host/kernel/blocking.h"

namespace host {

// A device that cannot be read or written says so and reports no bytes moved.
APIRET Device::read(void*, ULONG, ULONG* actual) {
    if (actual)
        *actual = 0;
    return ERROR_INVALID_FUNCTION;
}
APIRET Device::write(const void*, ULONG, ULONG* actual) {
    if (actual)
        *actual = 0;
    return ERROR_INVALID_FUNCTION;
}
APIRET Device::ioctl(ULONG, ULONG, void*, ULONG, ULONG*, void*, ULONG, ULONG*) {
    return ERROR_INVALID_FUNCTION;
}

namespace {

constexpr HFILE kMaxHandles = 1024;

struct DeviceTable {
    std::mutex lock;
    std::map<std::string, DeviceOpener> drivers;  // by upper-case name
    std::map<HFILE, std::shared_ptr<Device>> open;
    std::map<ULONG, std::function<BYTE()>> config;
};

DeviceTable& table() {
    static auto* t = new DeviceTable;  // handles may still be used by threads at exit
    return *t;
}

std::string upper(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// Moves on at every close, so a thread's remembered handle is never taken for a later
// device that reuses the number.
std::atomic<std::uint64_t> closes{0};

// The handle a thread used last: a polling loop reads one device several times a pass, and
// each lookup in the table would take its lock and walk its map after a sleep has left them
// cold. Weak, so a closed device still goes when its last call in progress returns.
struct LastHandle {
    HFILE hf = 0;
    std::uint64_t closes = 0;
    std::weak_ptr<Device> device;
};
thread_local LastHandle lastHandle;

[[gnu::hot]] std::shared_ptr<Device> deviceFor(HFILE hf) {
    LastHandle& last = lastHandle;
    const std::uint64_t closed = closes.load(std::memory_order_acquire);
    if (hf != 0 && last.hf == hf && last.closes == closed)
        if (std::shared_ptr<Device> device = last.device.lock())
            return device;
    DeviceTable& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.open.find(hf);
    if (it == t.open.end())
        return nullptr;
    last = {hf, closes.load(std::memory_order_relaxed), it->second};
    return it->second;
}

}  // namespace

void registerDevice(const std::string& name, DeviceOpener opener) {
    HostLockRegion noKill;
    DeviceTable& t = table();
    std::lock_guard guard(t.lock);
    t.drivers[upper(name)] = std::move(opener);
}

void unregisterDevice(const std::string& name) {
    HostLockRegion noKill;
    DeviceTable& t = table();
    std::lock_guard guard(t.lock);
    t.drivers.erase(upper(name));
}

void unregisterAllDevices() {
    HostLockRegion noKill;
    DeviceTable& t = table();
    std::lock_guard guard(t.lock);
    t.drivers.clear();
}

void setDeviceConfig(ULONG item, std::function<BYTE()> provider) {
    HostLockRegion noKill;
    DeviceTable& t = table();
    std::lock_guard guard(t.lock);
    if (provider) {
        t.config[item] = std::move(provider);
    } else {
        t.config.erase(item);
    }
}

}  // namespace host

using host::Device;

APIRET DosOpen(PCSZ name, PHFILE phf, PULONG pulAction, ULONG, ULONG, ULONG openFlags,
               ULONG openMode, PVOID) {
    if (pulAction)
        *pulAction = 0;
    if (!phf)
        return ERROR_INVALID_PARAMETER;
    *phf = 0;
    if (!name || !*name)
        return ERROR_FILE_NOT_FOUND;
    host::HostLockRegion noKill;
    host::DeviceTable& t = host::table();
    host::DeviceOpener opener;
    {
        std::lock_guard guard(t.lock);
        auto it = t.drivers.find(host::upper(name));
        if (it == t.drivers.end())
            return ERROR_FILE_NOT_FOUND;
        opener = it->second;  // a copy: the driver may be replaced while it opens
    }
    std::unique_ptr<Device> device;
    APIRET rc = opener(openFlags, openMode, device);
    if (rc != NO_ERROR)
        return rc;
    if (!device)
        return ERROR_OPEN_FAILED;
    std::lock_guard guard(t.lock);
    HFILE hf = 1;
    while (t.open.count(hf))
        ++hf;
    if (hf > host::kMaxHandles)
        return ERROR_TOO_MANY_HANDLES;
    t.open.emplace(hf, std::move(device));
    *phf = hf;
    if (pulAction)
        *pulAction = FILE_EXISTED;
    return NO_ERROR;
}

APIRET DosRead(HFILE hf, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
    if (pcbActual)
        *pcbActual = 0;
    host::HostLockRegion noKill;
    auto device = host::deviceFor(hf);
    if (!device)
        return ERROR_INVALID_HANDLE;
    if (!pcbActual || (!pBuffer && cbRead > 0))
        return ERROR_INVALID_PARAMETER;
    host::BlockingRegion blocking;  // a read waits for the device up to its timeout
    return device->read(pBuffer, cbRead, pcbActual);
}

APIRET DosWrite(HFILE hf, const void* pBuffer, ULONG cbWrite, PULONG pcbActual) {
    if (pcbActual)
        *pcbActual = 0;
    host::HostLockRegion noKill;
    auto device = host::deviceFor(hf);
    if (!device)
        return ERROR_INVALID_HANDLE;
    if (!pcbActual || (!pBuffer && cbWrite > 0))
        return ERROR_INVALID_PARAMETER;
    return device->write(pBuffer, cbWrite, pcbActual);
}

APIRET DosClose(HFILE hf) {
    host::HostLockRegion noKill;
    std::shared_ptr<Device> device;
    {
        host::DeviceTable& t = host::table();
        std::lock_guard guard(t.lock);
        auto it = t.open.find(hf);
        if (it == t.open.end())
            return ERROR_INVALID_HANDLE;
        device = std::move(it->second);
        t.open.erase(it);
        host::closes.fetch_add(1, std::memory_order_release);
    }
    return NO_ERROR;  // the device goes when its last call in progress returns
}

[[gnu::hot]] APIRET DosDevIOCtl(HFILE hf, ULONG category, ULONG function, PVOID pParams,
                                ULONG cbParmLenMax, PULONG pcbParmLen, PVOID pData,
                                ULONG cbDataLenMax, PULONG pcbDataLen) {
    host::HostLockRegion noKill;
    auto device = host::deviceFor(hf);
    if (!device)
        return ERROR_INVALID_HANDLE;
    return device->ioctl(category, function, pParams, cbParmLenMax, pcbParmLen, pData, cbDataLenMax,
                         pcbDataLen);
}

APIRET DosDevConfig(PVOID pDevInfo, ULONG item) {
    if (!pDevInfo || item > DEVINFO_ADAPTER)
        return ERROR_INVALID_PARAMETER;
    host::HostLockRegion noKill;
    std::function<BYTE()> provider;
    {
        host::DeviceTable& t = host::table();
        std::lock_guard guard(t.lock);
        auto it = t.config.find(item);
        if (it != t.config.end())
            provider = it->second;
    }
    *static_cast<BYTE*>(pDevInfo) = provider ? provider() : 0;
    return NO_ERROR;
}
