// Bringing the pointing-device driver and its stick in line with the settings.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/kernel.h"
#include "input/second_pointer.h"
#include "input/stick_packets.h"
#include "startup/settings/server_settings.h"

namespace {

// Rows chosen by the desktop's scrolling speed; speeds 4 and up send zeros.
constexpr BYTE SCROLL_TABLE_A[4][8] = {{0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x04},
                                       {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02},
                                       {0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x04, 0x06},
                                       {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x04}};
constexpr BYTE SCROLL_TABLE_B[4][8] = {{0x00, 0x12, 0x06, 0x03, 0x02, 0x01, 0x01, 0x01},
                                       {0x00, 0x16, 0x0A, 0x06, 0x04, 0x02, 0x01, 0x01},
                                       {0x00, 0x10, 0x05, 0x03, 0x01, 0x01, 0x01, 0x01},
                                       {0x00, 0x12, 0x06, 0x03, 0x02, 0x01, 0x01, 0x01}};

// Stick locations.
constexpr BYTE LOC_SOURCE_V0 = 0x2A;  // source bits on version-0 sticks
constexpr BYTE LOC_SOURCE = 0x2D;
constexpr BYTE LOC_PTS_ON = 0x2C;
constexpr BYTE LOC_WAKE = 0x20;
constexpr BYTE SOURCE_BITS_V0 = 0x38;
constexpr BYTE SOURCE_BITS = 0x05;

// Seven read tokens (0x02) make a full reply count 9 bytes. The answers fill r[2] to r[8] in this
// order: two for 0xE1, then locations 0x2D, 0x2A, 0x2C, 0x21 and 0x46. ConfigureStick picks them
// by position, so adding or moving a query shifts its r[] indexes.
constexpr BYTE IDENTIFICATION_QUERY[] = {0x00, 0xE1, 0x02, 0x02,        //
                                         0x00, 0xE2, 0x00, 0x2D, 0x02,  //
                                         0x00, 0xE2, 0x00, 0x2A, 0x02,  //
                                         0x00, 0xE2, 0x00, 0x2C, 0x02,  //
                                         0x00, 0xE2, 0x00, 0x21, 0x02,  //
                                         0x00, 0xE2, 0x00, 0x46, 0x02};
static_assert(sizeof IDENTIFICATION_QUERY == 29);

// Sends 0xE2 0x47 location bits, each byte behind its own 0x00 send token. The command toggles:
// the same bytes turn the bits on or off, so callers first compare the stick's present state with
// the wanted one.
void appendFlip(std::vector<BYTE>& list, BYTE location, BYTE bits) {
    list.insert(list.end(), {0x00, 0xE2, 0x00, 0x47, 0x00, location, 0x00, bits});
}

// Unlike a flip, this sets the location to a given value, so it needs no look at the stick's
// present state.
void appendWrite(std::vector<BYTE>& list, BYTE location, BYTE value) {
    list.insert(list.end(), {0x00, 0xE2, 0x00, 0x81, 0x00, location, 0x00, value});
}

// Speed 4 leaves SCROLL_PARAM_SPEED clear; other speeds set it, even those without a table row.
// Speed 2 sends the flag with row 2, speed 7 the flag with zero tables.
ScrollParameters scrollParameters(const ServerSettings& s) {
    ScrollParameters block;
    std::memset(&block, 0, sizeof block);
    if (s.MouseScrollingSpeed != 4)
        block.flags |= SCROLL_PARAM_SPEED;
    if (s.MousePagekeys != 0)
        block.flags |= SCROLL_PARAM_PAGEKEYS;
    if (s.MouseTabkeys != 0)
        block.flags |= SCROLL_PARAM_TABKEYS;
    // Speeds beyond the four real rows (4 to 7, or out of range) send zero rows.
    if (s.MouseScrollingSpeed >= 0 && s.MouseScrollingSpeed < 4) {
        std::memcpy(block.tableA, SCROLL_TABLE_A[s.MouseScrollingSpeed], 8);
        std::memcpy(block.tableB, SCROLL_TABLE_B[s.MouseScrollingSpeed], 8);
    }
    return block;
}

// The results stay within STATUS_MODE_MASK, so they can be OR-ed into the flags without touching
// STATUS_CAPABILITY.
BYTE modeBits(BYTE source) {
    switch (source) {
        case 2:
        case 4:
            return 0x02;
        case 3:
            return 0x04;
        case 5:
            return 0x08;
        default:
            return 0;
    }
}

}  // namespace

[[gnu::hot]] APIRET SecondPointer::QueryDriverStatus() {
    status.length = sizeof status;
    return DosDevIOCtl(driverHandle, IOCTL_POINTINGDEVICE, MOUSE_FN_READ_STATUS, nullptr, 0,
                       nullptr, &status, sizeof status, nullptr);
}

// Returns 1 when the settings are in force or need nothing from the stick, otherwise 0, on which
// the constructor closes the driver. The destructor passes full 0; PollDriver passes 1 after
// reloading the settings.
int SecondPointer::ConfigureStick(int full) {
    ServerSettings& s = Settings;

    ScrollParameters block = scrollParameters(s);
    if (driverHandle != 0) {
        ULONG paramLen = 0;
        ULONG dataLen = sizeof block;
        DosDevIOCtl(driverHandle, IOCTL_POINTINGDEVICE, MOUSE_FN_SCROLL_PARAMS, nullptr, 0,
                    &paramLen, &block, sizeof block, &dataLen);
    }

    BYTE source = s.effectiveSource();
    BYTE mode = full == 1 ? modeBits(source) : 0;

    DeviceKind kind;
    std::memset(&kind, 0, sizeof kind);
    if (DosDevIOCtl(driverHandle, IOCTL_POINTINGDEVICE, MOUSE_FN_DEVICE_KIND, nullptr, 0, nullptr,
                    &kind, sizeof kind, nullptr) != NO_ERROR ||
        kind.kind != MOUSE_KIND_STICK_PROTOCOL)
        return 0;
    if (QueryDriverStatus() != NO_ERROR)
        return 0;

    // Only the capability bit survives from the read. Flags 0x05 with source 2 become 0x03 on a
    // full run, and 0x01 with full 0, which takes the mode off.
    status.flags = static_cast<BYTE>((status.flags & STATUS_CAPABILITY) | mode);
    APIRET last = DosDevIOCtl(driverHandle, IOCTL_POINTINGDEVICE, MOUSE_FN_WRITE_STATUS, &status,
                              sizeof status, nullptr, nullptr, 0, nullptr);
    // Teardown ends here with the stick itself untouched, unless stopRequested is set; then it
    // goes on through the stick's settings with the mode still 0.
    if (full == 0 && !s.stopRequested)
        return 1;

    BYTE flags = status.flags;
    StickReply reply;
    std::vector<BYTE> query(std::begin(IDENTIFICATION_QUERY), std::end(IDENTIFICATION_QUERY));
    APIRET queryRc = SendStickTokens(driverHandle, flags, query, &reply);
    last = queryRc;
    // The count comes from the driver: never print past the reply itself.
    DumpBytes("Query Nubstick Buf:", std::min<ULONG>(reply.count, sizeof reply),
              reinterpret_cast<const BYTE*>(&reply));

    const BYTE* r = reinterpret_cast<const BYTE*>(&reply);  // r[2] onward: the answers
    // A first answer of 0x01 with version 0 or above 9 counts as capable even when the driver left
    // the bit clear. Only the local flags change, not status.flags, and the later sends are given
    // the local ones.
    BYTE version = r[3];
    if (r[2] == 0x01 && (version == 0 || version > 9))
        flags |= STATUS_CAPABILITY;
    bool capable = flags & STATUS_CAPABILITY;
    s.stickModeSupported = (((r[7] & 0x08) != 0 || version == 0) && capable) ? 1 : 0;
    bool wanted = source == 2 || source == 3;
    // Both source bits must be set: 0x05 counts as present, 0x04 alone does not.
    bool present = version != 0 ? (r[4] & SOURCE_BITS) == SOURCE_BITS
                                : (r[5] & SOURCE_BITS_V0) == SOURCE_BITS_V0;
    bool stickPtsOn = r[6] & 0x01;

    // Without a usable stick, sources 2 and 3 fail, while the others need nothing from it and
    // succeed.
    if (queryRc != NO_ERROR || !capable)
        return wanted ? 0 : 1;
    if (!s.stickModeSupported)
        wanted = false;

    std::vector<BYTE> list;
    if (present != wanted) {
        if (version != 0)
            appendFlip(list, LOC_SOURCE, SOURCE_BITS);
        else
            appendFlip(list, LOC_SOURCE_V0, SOURCE_BITS_V0);
    }
    if ((s.PtsOn != 0) != stickPtsOn)
        appendFlip(list, LOC_PTS_ON, 0x01);
    if (version != 0) {
        appendWrite(list, 0x60, s.stickTableValue(0, s.stickSpeedLevel()));
        appendWrite(list, 0x4A, s.stickTableValue(1, s.Touch));
    }
    if (s.PtsOn) {
        appendWrite(list, 0x41, s.PtsLeft ? 0x1F : 0x00);
        appendWrite(list, 0x42, s.PtsLeft ? 0x00 : 0x1F);
        appendWrite(list, 0x43, 0x00);
        appendWrite(list, 0x5C, s.stickTableValue(2, s.Touch));
        appendWrite(list, 0x5A, s.PtsPR ? s.stickTableValue(3, s.Touch) : 0xFF);
        appendWrite(list, 0x5E, s.stickTableValue(5, s.Pace));
        appendWrite(list, 0x59, s.stickTableValue(4, s.Pace));
        appendWrite(list, 0x5D, s.stickTableValue(6, s.Pace));
        appendWrite(list, 0x46, 0x40);
        appendWrite(list, 0x58, s.PtsDrag ? 0xFF : 0xFE);
    }
    // With an empty list, last is still the query's NO_ERROR, so a stick already in line counts as
    // success.
    if (!list.empty())
        last = SendStickConfiguration(driverHandle, flags, list, last);

    if (wanted) {
        // The answer lands in the reply that r points into, so r[2] is now the value of LOC_WAKE
        // and no longer the first identification answer. Bit 0x08 is flipped only when found set,
        // which clears it.
        last = SendStickTokens(driverHandle, flags, {0x00, 0xE2, 0x00, LOC_WAKE, 0x02}, &reply);
        if (r[2] & 0x08) {
            std::vector<BYTE> flip;
            appendFlip(flip, LOC_WAKE, 0x08);
            last = SendStickTokens(driverHandle, flags, flip, nullptr);
        }
    }
    return last == NO_ERROR ? 1 : 0;
}
