// Window-system calls: anchor blocks, message queues, windows, timers, positions, the desktop.
// Coordinates: desktop coordinates have their origin at the bottom left of the screen, y up;
// a window's position (WinQueryWindowPos, WinSetWindowPos) is relative to its parent; a
// window rectangle (WinQueryWindowRect) is relative to the window itself, (0,0)-(cx,cy).
// Failures answer 0/FALSE and set the last error that WinGetLastError reports.
#pragma once

#include "host/types.h"

HAB WinInitialize(ULONG options);
BOOL WinTerminate(HAB hab);
ERRORID WinGetLastError(HAB hab);

HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
BOOL WinQueryQueueInfo(HMQ hmq, PMQINFO pmqi, ULONG cbCopy);
BOOL WinCancelShutdown(HMQ hmq, BOOL cancelAlways);

BOOL WinRegisterClass(HAB hab, PCSZ className, PFNWP pfnWndProc, ULONG style, ULONG cbWindowData);
HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, PULONG pflCreateFlags, PCSZ clientClass,
                        PCSZ title, ULONG clientStyle, HMODULE resource, ULONG id,
                        PHWND phwndClient);
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnWndProc);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);

// Window words. Index 0 onward is the class's window data; negative indexes are the
// system's (QWL_STYLE, QWS_ID). The pointer-sized forms hold object addresses.
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG value);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID value);

// Messages.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast);
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);

ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG timeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

// The window tree.
BOOL WinSetParent(HWND hwnd, HWND newParent, BOOL redraw);
BOOL WinSetOwner(HWND hwnd, HWND newOwner);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
HWND WinQueryDesktopWindow(HAB hab, HDC hdc);
HWND WinWindowFromID(HWND parent, ULONG id);
HWND WinWindowFromPoint(HWND parent, PPOINTL pptl, BOOL children);
HENUM WinBeginEnumWindows(HWND parent);
HWND WinGetNextWindow(HENUM henum);
BOOL WinEndEnumWindows(HENUM henum);
LONG WinQueryClassName(HWND hwnd, LONG cchMax, PCH buffer);

// Visibility, positions, painting.
BOOL WinShowWindow(HWND hwnd, BOOL show);
BOOL WinEnableWindow(HWND hwnd, BOOL enable);
BOOL WinUpdateWindow(HWND hwnd);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl);
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinMapWindowPoints(HWND from, HWND to, PPOINTL pptl, LONG count);
BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL includeChildren);
BOOL WinQueryPointerPos(HWND desktop, PPOINTL pptl);
LONG WinQuerySysValue(HWND desktop, LONG index);
BOOL WinTrackRect(HWND hwnd, HPS hps, PTRACKINFO pti);

// Message box, strings, dialogs.
ULONG WinMessageBox(HWND parent, HWND owner, PCSZ text, PCSZ caption, ULONG id, ULONG style);
LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ buffer);
HWND WinCreateDlg(HWND parent, HWND owner, PFNWP pfnDlgProc, PCSZ title, PVOID createParams);
ULONG WinProcessDlg(HWND hwndDlg);
BOOL WinDismissDlg(HWND hwndDlg, ULONG result);
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Desktop shell objects.
HOBJECT WinQueryObject(PCSZ objectId);
BOOL WinOpenObject(HOBJECT object, ULONG view, BOOL flag);
