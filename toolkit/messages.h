// The program's private window messages. All are posted, never sent; the numbers are fixed
// because other processes (a "-q" invocation) and the input thread post them.
#pragma once

#include "host/types.h"

constexpr ULONG UM_SERVER_QUIT = 2001;       // stop the server; mp1 = mp2 = 0
constexpr ULONG UM_DEVICE_COMMAND = 0x1064;  // mp1 a command code, mp2 0
constexpr ULONG UM_DEVICE_MOTION = 0x1065;   // mp1 dx | (up << 16), mp2 cursor x | (y << 16)
// The motion of the pass under way so far, as the reports arrive (mp1 and mp2 as in
// UM_DEVICE_MOTION); the pass's own UM_DEVICE_MOTION follows with all of it.
constexpr ULONG UM_DEVICE_MOTION_SO_FAR = 0x1066;
constexpr ULONG UM_LITE_BIND = 0x1FFFF001;  // mp1 the LiteWindow object, mp2 0

// Command codes carried by UM_DEVICE_COMMAND.
constexpr ULONG CMD_BUTTON1_CLICK = 0x0413;
constexpr ULONG CMD_BUTTON2_CLICK = 0x0416;
constexpr ULONG CMD_BUTTON1_DBLCLK = 0x0073;
constexpr ULONG CMD_BUTTON2_DBLCLK = 0x0076;
constexpr ULONG CMD_SCROLL_LEFT = 0x109B;
constexpr ULONG CMD_SCROLL_RIGHT = 0x109C;
constexpr ULONG CMD_SCROLL_UP = 0x109D;
constexpr ULONG CMD_SCROLL_DOWN = 0x109E;
