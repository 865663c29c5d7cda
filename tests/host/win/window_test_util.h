// Small helpers for the window-system tests: a thread's anchor block and queue, a recording
// window procedure, and a class registered with it.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/window.h"

namespace wintest {

struct Seen {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
};

// Every message a recording window procedure received, in order (one list per process).
inline std::vector<Seen>& seen() {
    static std::vector<Seen> list;
    return list;
}

inline MRESULT recordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    seen().push_back({hwnd, msg, mp1, mp2});
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

inline std::vector<ULONG> messagesFor(HWND hwnd) {
    std::vector<ULONG> out;
    for (const Seen& s : seen())
        if (s.hwnd == hwnd)
            out.push_back(s.msg);
    return out;
}

// The calling thread's anchor block and message queue for the length of a scope.
struct ThreadQueue {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ThreadQueue() {
        EXPECT_NE(hab, 0u);
        EXPECT_NE(hmq, 0u);
    }
    ~ThreadQueue() {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
};

// An invisible object window with a recording client-less frame procedure.
inline HWND objectWindow() {
    ULONG flags = 0;
    HWND frame = WinCreateStdWindow(HWND_OBJECT, 0, &flags, nullptr, "", 0, 0, 0, nullptr);
    EXPECT_NE(frame, 0u);
    EXPECT_NE(WinSubclassWindow(frame, recordingProc), nullptr);
    return frame;
}

}  // namespace wintest
