// Scalar types, handles, records and numbered constants of the host API.
// Handles are 32-bit values; message parameters are pointer-sized so that an object
// address can travel in one (the toolkit binds windows to objects that way).
#pragma once

#include <cstdint>

using ULONG = std::uint32_t;
using LONG = std::int32_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using UCHAR = std::uint8_t;
using BYTE = std::uint8_t;
using CHAR = char;
using BOOL = ULONG;
using APIRET = ULONG;
using ERRORID = ULONG;

using PULONG = ULONG*;
using PLONG = LONG*;
using PUSHORT = USHORT*;
using PVOID = void*;
using PSZ = char*;
using PCSZ = const char*;
using PCH = char*;

// BOOL is a 32-bit integer, not bool: any nonzero value tests as true, but only 1 equals TRUE.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

using HWND = ULONG;
using HAB = ULONG;
using HMQ = ULONG;
using HPS = ULONG;
using HDC = ULONG;
using HBITMAP = ULONG;
using HEV = ULONG;
using HMTX = ULONG;
using HFILE = ULONG;
using HMODULE = ULONG;
using HOBJECT = ULONG;
using HENUM = ULONG;
using TID = ULONG;
using PID = ULONG;
using PHWND = HWND*;
using PHEV = HEV*;
using PHMTX = HMTX*;
using PHFILE = HFILE*;
using PHMODULE = HMODULE*;
using PTID = TID*;

using MPARAM = std::uintptr_t;
using MRESULT = std::uintptr_t;

using PFNWP = MRESULT (*)(HWND, ULONG, MPARAM, MPARAM);
using PFNTHREAD = void (*)(ULONG);

// Message parameter packing: two 16-bit halves in the low 32 bits.
constexpr MPARAM MPFROM2SHORT(int lo, int hi) {
    // Each half is masked before joining, so a negative low half cannot spill into the high one:
    // lo -1 and hi 2 give 0x0002FFFF.
    return static_cast<MPARAM>((static_cast<ULONG>(lo) & 0xFFFFu) |
                               ((static_cast<ULONG>(hi) & 0xFFFFu) << 16));
}
constexpr MPARAM MPFROMLONG(ULONG v) {
    // Widens without a sign: -1 passed as a ULONG becomes 0xFFFFFFFF, which on a 64-bit build is
    // not the same as MPARAM -1.
    return static_cast<MPARAM>(v);
}
constexpr SHORT SHORT1FROMMP(MPARAM mp) {
    // The half is read as signed, so 0xFFFF comes back as -1, which suits coordinates left of or
    // below the origin.
    return static_cast<SHORT>(mp & 0xFFFFu);
}
constexpr SHORT SHORT2FROMMP(MPARAM mp) {
    // The mask drops what lies above bit 31 when MPARAM is 64 bits wide.
    return static_cast<SHORT>((mp >> 16) & 0xFFFFu);
}
constexpr USHORT USHORT1FROMMP(MPARAM mp) {
    // For ids and flags, where the top bit is part of the number: FID_CLIENT, 0x8008, stays 32776
    // here but would be -32760 through SHORT1FROMMP.
    return static_cast<USHORT>(mp & 0xFFFFu);
}
constexpr USHORT USHORT2FROMMP(MPARAM mp) {
    return static_cast<USHORT>((mp >> 16) & 0xFFFFu);
}
constexpr ULONG LONGFROMMP(MPARAM mp) {
    // Keeps only the low 32 bits, so on a 64-bit build an object address must be taken from the
    // MPARAM itself.
    return static_cast<ULONG>(mp);
}

// Geometry. Desktop coordinates have their origin at the bottom left of the screen and
// y growing upward; window coordinates are relative to the window's own bottom left.
struct POINTL {
    LONG x;
    LONG y;
};
using PPOINTL = POINTL*;

// Width is xRight - xLeft with no 1 added: 10 to 30 covers columns 10 to 29, 20 in all. Equal
// edges mean an empty rectangle.
struct RECTL {  // exclusive right and top
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
};
using PRECTL = RECTL*;

struct SIZEL {
    LONG cx;
    LONG cy;
};

// Height comes before width and y before x, so a positional initialiser is easily swapped: {fl,
// 200, 300} is 300 wide and 200 high.
struct SWP {  // window position, relative to the parent
    ULONG fl;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
    ULONG ulReserved1;
    ULONG ulReserved2;
};
using PSWP = SWP*;

// The two parameters are pointer-sized, so the record's size varies with the build: 32 bytes with
// 32-bit pointers, 40 with 64-bit ones.
struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
    ULONG reserved;
};
using PQMSG = QMSG*;

struct MQINFO {  // five 32-bit fields; the fifth names the queue
    ULONG cb;
    PID pid;
    TID tid;
    ULONG cmsgs;
    HMQ hmq;
};
using PMQINFO = MQINFO*;
// Five fields of 4 bytes; adding or widening a field stops the build here.
static_assert(sizeof(MQINFO) == 20);

// The minimum and maximum sizes are held as points: x is the width and y the height.
struct TRACKINFO {
    LONG cxBorder;
    LONG cyBorder;
    LONG cxGrid;
    LONG cyGrid;
    LONG cxKeyboard;
    LONG cyKeyboard;
    RECTL rclTrack;
    RECTL rclBoundary;
    POINTL ptlMinTrackSize;
    POINTL ptlMaxTrackSize;
    ULONG fs;
};
using PTRACKINFO = TRACKINFO*;

// Thread and process information blocks (DosGetInfoBlocks).
struct TIB2 {
    ULONG tib2_ultid;  // thread ordinal
    ULONG tib2_ulpri;
};
// The thread ordinal is one step further on, at tib_ptib2->tib2_ultid. Copying a TIB copies the
// pointer, so both copies share one TIB2.
struct TIB {
    TIB2* tib_ptib2;
};
struct PIB {
    PID pib_ulpid;
};
using PTIB = TIB*;
using PPIB = PIB*;

// ---- Control program ----
constexpr APIRET NO_ERROR = 0;
// APIRET and BOOL are the same type with opposite senses: this failure has the value of TRUE and
// NO_ERROR that of FALSE, and the compiler cannot tell them apart. Compare results with NO_ERROR.
constexpr APIRET ERROR_INVALID_FUNCTION = 1;
constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr APIRET ERROR_BAD_COMMAND = 22;
constexpr APIRET ERROR_GEN_FAILURE = 31;
constexpr APIRET ERROR_SHARING_VIOLATION = 32;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_TOO_MANY_SEM_REQUESTS = 103;
constexpr APIRET ERROR_SEM_OWNER_DIED = 105;
constexpr APIRET ERROR_OPEN_FAILED = 110;
constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
constexpr APIRET ERROR_INVALID_CATEGORY = 117;
constexpr APIRET ERROR_SEM_TIMEOUT = 121;
constexpr APIRET ERROR_INVALID_NAME = 123;
constexpr APIRET ERROR_MOD_NOT_FOUND = 126;
constexpr APIRET ERROR_SEM_NOT_FOUND = 187;
constexpr APIRET ERROR_DUPLICATE_NAME = 285;
constexpr APIRET ERROR_NOT_OWNER = 288;
constexpr APIRET ERROR_TOO_MANY_HANDLES = 291;
constexpr APIRET ERROR_THREAD_NOT_TERMINATED = 294;
constexpr APIRET ERROR_TOO_MANY_POSTS = 298;
constexpr APIRET ERROR_ALREADY_POSTED = 299;
constexpr APIRET ERROR_ALREADY_RESET = 300;
constexpr APIRET ERROR_SEM_BUSY = 301;
constexpr APIRET ERROR_INVALID_PDELTA = 304;
constexpr APIRET ERROR_INVALID_PCLASS = 307;
constexpr APIRET ERROR_INVALID_SCOPE = 308;
constexpr APIRET ERROR_INVALID_THREADID = 309;
constexpr APIRET ERROR_CRITSEC_UNDERFLOW = 311;
constexpr APIRET ERROR_INVALID_FREQUENCY = 395;
constexpr APIRET ERROR_INVALID_ADDRESS = 487;
// A different value from ERROR_SEM_TIMEOUT, 121, so a test for one does not catch the other.
constexpr APIRET ERROR_TIMEOUT = 640;

// Scopes and classes are both plain ULONGs with overlapping values, so swapped arguments still
// compile.
constexpr ULONG PRTYS_PROCESS = 0;
constexpr ULONG PRTYS_PROCESSTREE = 1;
constexpr ULONG PRTYS_THREAD = 2;
constexpr ULONG PRTYC_NOCHANGE = 0;
constexpr ULONG PRTYC_IDLETIME = 1;
constexpr ULONG PRTYC_REGULAR = 2;
constexpr ULONG PRTYC_TIMECRITICAL = 3;
// The numbers are not a ranking: this class has the highest value but runs below time-critical, so
// classes must not be compared by size.
constexpr ULONG PRTYC_FOREGROUNDSERVER = 4;

constexpr ULONG CREATE_READY = 0;
constexpr ULONG CREATE_SUSPENDED = 1;
// A separate bit that joins either start mode: suspended with a committed stack is 1 | 2 = 3.
constexpr ULONG STACK_COMMITTED = 2;
constexpr ULONG DCWW_WAIT = 0;
constexpr ULONG DCWW_NOWAIT = 1;
constexpr ULONG EXIT_THREAD = 0;
constexpr ULONG EXIT_PROCESS = 1;
// The largest ULONG, so a computed timeout must stay below it or the wait never expires.
constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFFu;
constexpr ULONG SEM_IMMEDIATE_RETURN = 0;
constexpr ULONG DC_SEM_SHARED = 1;
constexpr ULONG QSV_MS_COUNT = 14;
constexpr ULONG DEVINFO_PRINTER = 0;
constexpr ULONG DEVINFO_RS232 = 1;
constexpr ULONG DEVINFO_ADAPTER = 6;

// DosOpen
constexpr ULONG FILE_EXISTED = 0x0001;
constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
// The access modes are values, not flags: read-only is 0, and or-ing it with write-only gives 1,
// not read-write.
constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
// Share modes use bits above the access mode, so the two combine: read-write with deny-none is
// 0x42, and 0x2042 with OPEN_FLAGS_FAIL_ON_ERROR.
constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
constexpr ULONG OPEN_FLAGS_FAIL_ON_ERROR = 0x2000;

// Device control categories used by the program.
constexpr ULONG IOCTL_ASYNC = 0x01;
constexpr ULONG IOCTL_POINTINGDEVICE = 0x07;
constexpr ULONG IOCTL_POWER = 0x0C;

// Serial-port functions (category IOCTL_ASYNC).
constexpr ULONG ASYNC_SETBAUDRATE = 0x41;
constexpr ULONG ASYNC_SETLINECTRL = 0x42;
constexpr ULONG ASYNC_SETMODEMCTRL = 0x46;
constexpr ULONG ASYNC_SETDCBINFO = 0x53;
// Where a setting can be both set and read, the read code is the set code plus 0x20: 0x41 and
// 0x61, 0x42 and 0x62, 0x46 and 0x66.
constexpr ULONG ASYNC_GETBAUDRATE = 0x61;
constexpr ULONG ASYNC_GETLINECTRL = 0x62;
constexpr ULONG ASYNC_GETCOMMSTATUS = 0x64;
constexpr ULONG ASYNC_GETLINESTATUS = 0x65;
constexpr ULONG ASYNC_GETMODEMOUTPUT = 0x66;
constexpr ULONG ASYNC_GETCOMMERROR = 0x6D;
constexpr ULONG ASYNC_GETCOMMEVENT = 0x72;

// ---- Window system ----
constexpr HWND HWND_DESKTOP = 1;
// Values 1 to 4 are reserved names in the handle space, so no real window may be given one of them
// as its handle.
constexpr HWND HWND_OBJECT = 2;
constexpr HWND HWND_TOP = 3;
constexpr HWND HWND_BOTTOM = 4;
constexpr HMQ HMQ_CURRENT = 1;

constexpr ULONG WM_NULL = 0x0000;
constexpr ULONG WM_CREATE = 0x0001;
constexpr ULONG WM_DESTROY = 0x0002;
constexpr ULONG WM_ENABLE = 0x0004;
constexpr ULONG WM_SHOW = 0x0005;
constexpr ULONG WM_MOVE = 0x0006;
constexpr ULONG WM_SIZE = 0x0007;
constexpr ULONG WM_HITTEST = 0x000C;
constexpr ULONG WM_PAINT = 0x0023;
constexpr ULONG WM_TIMER = 0x0024;
constexpr ULONG WM_CLOSE = 0x0029;
constexpr ULONG WM_QUIT = 0x002A;
constexpr ULONG WM_VSCROLL = 0x0031;
constexpr ULONG WM_HSCROLL = 0x0032;
constexpr ULONG WM_INITDLG = 0x003B;
constexpr ULONG WM_MOUSEMOVE = 0x0070;
constexpr ULONG WM_BUTTON1DOWN = 0x0071;
constexpr ULONG WM_BUTTON1UP = 0x0072;
constexpr ULONG WM_BUTTON1DBLCLK = 0x0073;
// Button 2's down, up and double-click codes are button 1's plus 3, in the same order.
constexpr ULONG WM_BUTTON2DOWN = 0x0074;
constexpr ULONG WM_BUTTON2UP = 0x0075;
constexpr ULONG WM_BUTTON2DBLCLK = 0x0076;
constexpr ULONG WM_CHAR = 0x007A;
constexpr ULONG WM_CHORD = 0x0410;
constexpr ULONG WM_BUTTON1CLICK = 0x0413;
constexpr ULONG WM_BUTTON2CLICK = 0x0416;
constexpr ULONG WM_SINGLESELECT = 0x0422;
constexpr ULONG WM_OPEN = 0x0423;
constexpr ULONG WM_CONTEXTMENU = 0x0424;
// Private messages start here; the system messages above all have lower numbers.
constexpr ULONG WM_USER = 0x1000;

constexpr ULONG PM_NOREMOVE = 0;
constexpr ULONG PM_REMOVE = 1;

constexpr MRESULT HT_NORMAL = 0;
// All bits set at pointer width. Cut down to a ULONG on a 64-bit build it becomes 0xFFFFFFFF and
// no longer compares equal, so hit-test results must stay MRESULTs.
constexpr MRESULT HT_TRANSPARENT = static_cast<MRESULT>(-1);

constexpr ULONG SWP_SIZE = 0x0001;
constexpr ULONG SWP_MOVE = 0x0002;
constexpr ULONG SWP_ZORDER = 0x0004;
constexpr ULONG SWP_SHOW = 0x0008;
// Show and hide are separate bits, so giving neither leaves visibility as it was.
constexpr ULONG SWP_HIDE = 0x0010;
constexpr ULONG SWP_NOREDRAW = 0x0020;
constexpr ULONG SWP_NOADJUST = 0x0040;
constexpr ULONG SWP_ACTIVATE = 0x0080;

constexpr LONG SV_CXSIZEBORDER = 4;
constexpr LONG SV_CYSIZEBORDER = 5;
// An index to ask with, not a measurement: 20 says nothing about the screen's width.
constexpr LONG SV_CXSCREEN = 20;
constexpr LONG SV_CYSCREEN = 21;
constexpr LONG SV_CXBORDER = 26;
constexpr LONG SV_CYBORDER = 27;
constexpr LONG SV_CXDLGFRAME = 28;
constexpr LONG SV_CYDLGFRAME = 29;

constexpr LONG QW_NEXT = 0;
constexpr LONG QW_PREV = 1;
constexpr LONG QW_TOP = 2;
constexpr LONG QW_BOTTOM = 3;
constexpr LONG QW_OWNER = 4;
constexpr LONG QW_PARENT = 5;

// The predefined indexes are negative, which leaves zero and up for a window's own data.
constexpr LONG QWL_STYLE = -2;
constexpr LONG QWS_ID = -1;

constexpr ULONG SBS_HORZ = 0x0000;
// Horizontal is just the absence of this bit, so test for SBS_VERT; a mask with SBS_HORZ gives 0
// for both kinds.
constexpr ULONG SBS_VERT = 0x0001;

constexpr USHORT SB_LINEUP = 1;
constexpr USHORT SB_LINEDOWN = 2;
// The same number as SB_LINEUP; whether the scroll message is vertical or horizontal tells them
// apart. One switch cannot have a case for both.
constexpr USHORT SB_LINELEFT = 1;
constexpr USHORT SB_LINERIGHT = 2;
constexpr USHORT SB_PAGEUP = 3;
constexpr USHORT SB_PAGEDOWN = 4;
constexpr USHORT SB_PAGELEFT = 3;
constexpr USHORT SB_PAGERIGHT = 4;
constexpr USHORT SB_ENDSCROLL = 7;

constexpr USHORT KC_CHAR = 0x0001;
constexpr USHORT KC_VIRTUALKEY = 0x0002;
constexpr USHORT KC_SCANCODE = 0x0004;
// A key going down is the absence of this flag. A release with valid virtual key and scan code
// carries 0x0040 | 0x0002 | 0x0004 = 0x46.
constexpr USHORT KC_KEYUP = 0x0040;
constexpr USHORT VK_ESC = 0x0F;
constexpr USHORT VK_END = 0x13;

constexpr ULONG FCF_TITLEBAR = 0x00000001;
constexpr ULONG FCF_SYSMENU = 0x00000002;
constexpr ULONG FCF_MENU = 0x00000004;
constexpr ULONG FCF_SIZEBORDER = 0x00000008;
constexpr ULONG FCF_MINBUTTON = 0x00000010;
constexpr ULONG FCF_MAXBUTTON = 0x00000020;
constexpr ULONG FCF_DLGBORDER = 0x00000100;
constexpr ULONG FCF_BORDER = 0x00000200;

constexpr USHORT FID_CLIENT = 0x8008;  // a standard frame's client window id

// Uses the top bit, so a style held in a signed LONG would turn negative.
constexpr ULONG WS_VISIBLE = 0x80000000u;
constexpr ULONG WS_DISABLED = 0x40000000u;
constexpr ULONG CS_SIZEREDRAW = 0x00000004;

constexpr ULONG MB_OK = 0x0000;
constexpr ULONG MB_CANCEL = 0x0006;
// The answer a message box returns, unlike MB_CANCEL, 6, which asks for the button.
constexpr ULONG MBID_CANCEL = 2;
constexpr ULONG DID_OK = 1;
constexpr ULONG DID_CANCEL = 2;

// Four bits together: fs & TF_MOVE is nonzero with just one of them set, so a move is recognised
// by comparing with the full value.
constexpr ULONG TF_MOVE = 0x000F;

// Window-system error codes (low 16 bits of WinGetLastError).
constexpr ERRORID WINERR_INVALID_HWND = 0x1001;
constexpr ERRORID WINERR_INVALID_HMQ = 0x1002;
constexpr ERRORID WINERR_PARAMETER_OUT_OF_RANGE = 0x1003;
constexpr ERRORID WINERR_QUEUE_EXISTS = 0x1052;
constexpr ERRORID WINERR_NO_MSG_QUEUE = 0x1051;
constexpr ERRORID WINERR_INVALID_HAB = 0x1004;
constexpr ERRORID WINERR_NOT_OWNER = 0x1010;
constexpr ERRORID WINERR_RESOURCE_NOT_FOUND = 0x100A;
constexpr ERRORID WINERR_INVALID_HPS = 0x207C;
constexpr ERRORID WINERR_INVALID_HDC = 0x207B;
constexpr ERRORID WINERR_INVALID_HBITMAP = 0x2063;
constexpr ERRORID WINERR_INVALID_PARAMETER = 0x1208;
// Graphics refusals: a bitmap selected elsewhere (or deleted while selected), drawing in a
// memory space without a bitmap, a device context closed or re-associated while in use.
constexpr ERRORID WINERR_BITMAP_IS_SELECTED = 0x2016;
constexpr ERRORID WINERR_BITMAP_NOT_SELECTED = 0x2017;
constexpr ERRORID WINERR_DC_IS_ASSOCIATED = 0x2018;
constexpr ERRORID WINERR_INSUFFICIENT_MEMORY = 0x2019;
constexpr ERRORID WINERR_INVALID_COLOR = 0x201A;

// ---- Graphics ----
constexpr LONG OD_MEMORY = 8;
constexpr LONG CAPS_COLOR_PLANES = 15;
constexpr LONG CAPS_COLOR_BITCOUNT = 16;
constexpr ULONG PU_PELS = 0x0008;
constexpr ULONG GPIT_MICRO = 0x1000;
// Unit, type and association options occupy different bits and are or-ed into one word: PU_PELS,
// GPIT_MICRO and this make 0x5008.
constexpr ULONG GPIA_ASSOC = 0x4000;
// Failure is all ones, not 0, so a plain zero test on the handle misses it.
constexpr HBITMAP HBM_ERROR = static_cast<HBITMAP>(-1);
// Zero means failure here, the reverse of NO_ERROR.
constexpr LONG GPI_ERROR = 0;
constexpr LONG GPI_OK = 1;
constexpr LONG DEV_ERROR = 0;
constexpr LONG DEV_OK = 1;
constexpr ULONG CBM_INIT = 0x0004;
constexpr LONG CLR_NOINDEX = -254;
constexpr ULONG BBO_OR = 0;
constexpr ULONG BBO_AND = 1;
constexpr ULONG BBO_IGNORE = 2;

// Each code is the operation's truth table, with source 0xCC, pattern 0xF0 and destination 0xAA:
// source and destination is 0xCC & 0xAA = 0x88, ROP_SRCAND.
constexpr LONG ROP_SRCCOPY = 0xCC;
constexpr LONG ROP_SRCPAINT = 0xEE;
constexpr LONG ROP_SRCAND = 0x88;
constexpr LONG ROP_SRCINVERT = 0x66;
constexpr LONG ROP_SRCERASE = 0x44;
constexpr LONG ROP_NOTSRCCOPY = 0x33;
constexpr LONG ROP_NOTSRCERASE = 0x11;
constexpr LONG ROP_MERGECOPY = 0xC0;
constexpr LONG ROP_MERGEPAINT = 0xBB;
constexpr LONG ROP_PATCOPY = 0xF0;
constexpr LONG ROP_PATPAINT = 0xFB;
constexpr LONG ROP_PATINVERT = 0x5A;
constexpr LONG ROP_DSTINVERT = 0x55;
constexpr LONG ROP_ZERO = 0x00;
constexpr LONG ROP_ONE = 0xFF;

// Negative, so it lies outside the indexes 0 to 15 below and must be dealt with before a colour is
// used as an array index.
constexpr LONG CLR_BLACK = -1;
constexpr LONG CLR_WHITE = -2;
constexpr LONG CLR_BACKGROUND = 0;
constexpr LONG CLR_BLUE = 1;
constexpr LONG CLR_RED = 2;
constexpr LONG CLR_PINK = 3;
constexpr LONG CLR_GREEN = 4;
constexpr LONG CLR_CYAN = 5;
constexpr LONG CLR_YELLOW = 6;
constexpr LONG CLR_NEUTRAL = 7;
constexpr LONG CLR_DARKGRAY = 8;
// The dark shades from here to cyan are the bright index plus 8: blue 1 and 9, cyan 5 and 13.
constexpr LONG CLR_DARKBLUE = 9;
constexpr LONG CLR_DARKRED = 10;
constexpr LONG CLR_DARKPINK = 11;
constexpr LONG CLR_DARKGREEN = 12;
constexpr LONG CLR_DARKCYAN = 13;
constexpr LONG CLR_BROWN = 14;
constexpr LONG CLR_PALEGRAY = 15;
