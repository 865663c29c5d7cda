// Records exchanged with the pointing-device driver "MOUSE$" (category 7), little-endian as
// the driver lays them out, and the function numbers the program uses.
#pragma once

#include <cstddef>

#include "host/types.h"

constexpr ULONG MOUSE_FN_WRITE_STATUS = 0x5B;    // 91: status write-back and stick packets
constexpr ULONG MOUSE_FN_READ_STATUS = 0x5F;     // 95
constexpr ULONG MOUSE_FN_DEVICE_KIND = 0x6B;     // 107
constexpr ULONG MOUSE_FN_SCROLL_PARAMS = 0x70;   // 112
constexpr ULONG MOUSE_FN_SCROLL_MODE = 0x78;     // 120
constexpr USHORT MOUSE_KIND_STICK_PROTOCOL = 4;  // the device kind the stick packets need

constexpr BYTE STATUS_CAPABILITY = 0x01;  // the driver can forward stick commands
constexpr BYTE STATUS_MODE_MASK = 0x0E;   // the server's mode bits

// Scroll commands in DriverStatus::scroll.
constexpr BYTE DRIVER_SCROLL_UP = 1;
constexpr BYTE DRIVER_SCROLL_DOWN = 2;
constexpr BYTE DRIVER_SCROLL_LEFT = 3;
constexpr BYTE DRIVER_SCROLL_RIGHT = 4;

constexpr BYTE DRIVER_BUTTON1 = 0x01;
constexpr BYTE DRIVER_BUTTON2 = 0x02;

#pragma pack(push, 1)

// The second device's state since the last read (function 95), written back by function 91.
struct DriverStatus {
    USHORT length;  // 16, stored before every read
    BYTE flags;     // STATUS_CAPABILITY and the mode bits
    BYTE scroll;    // pending scroll command, 0 none
    BYTE reserved4;
    BYTE buttons;  // DRIVER_BUTTON1 | DRIVER_BUTTON2
    USHORT reserved6;
    SHORT dy;  // dy stands before dx
    SHORT dx;
    ULONG reserved12;
};
static_assert(sizeof(DriverStatus) == 16);
static_assert(offsetof(DriverStatus, flags) == 2 && offsetof(DriverStatus, scroll) == 3);
static_assert(offsetof(DriverStatus, buttons) == 5);
static_assert(offsetof(DriverStatus, dy) == 8 && offsetof(DriverStatus, dx) == 10);

// A status block followed by stick tokens: 0x00 b sends b to the stick, 0x02 reads one byte.
constexpr std::size_t STICK_COMMAND_BUFFER = 216;
constexpr std::size_t STICK_TOKEN_MAX = STICK_COMMAND_BUFFER - sizeof(DriverStatus);
constexpr BYTE STICK_TOKEN_SEND = 0x00;
constexpr BYTE STICK_TOKEN_READ = 0x02;

struct StickCommand {
    USHORT length;  // 16 plus the number of token bytes
    BYTE flags;
    BYTE zero[13];
    BYTE tokens[STICK_TOKEN_MAX];
};
static_assert(sizeof(StickCommand) == STICK_COMMAND_BUFFER);
static_assert(offsetof(StickCommand, tokens) == 16);

// What the driver returns for a packet with read tokens: a count of meaningful bytes
// (counted from the start, so 2 plus one per read token) and the bytes read in order.
constexpr std::size_t STICK_REPLY_SIZE = 100;
struct StickReply {
    USHORT count;
    BYTE bytes[STICK_REPLY_SIZE - 2];
};
static_assert(sizeof(StickReply) == STICK_REPLY_SIZE);

// Function 112's data packet: the desktop's own scrolling settings.
struct ScrollParameters {
    USHORT flags;  // SCROLL_PARAM_*
    BYTE tableA[8];
    BYTE tableB[8];
};
static_assert(sizeof(ScrollParameters) == 18);
constexpr USHORT SCROLL_PARAM_SPEED = 0x0001;
constexpr USHORT SCROLL_PARAM_PAGEKEYS = 0x0002;
constexpr USHORT SCROLL_PARAM_TABKEYS = 0x0004;

// Function 120's data packet.
struct ScrollModePacket {
    USHORT command;  // 5
    USHORT value;    // the UseVLScroll setting
};
static_assert(sizeof(ScrollModePacket) == 4);

// Function 107's data packet.
struct DeviceKind {
    USHORT kind;
    BYTE rest[4];
};
static_assert(sizeof(DeviceKind) == 6);

#pragma pack(pop)
