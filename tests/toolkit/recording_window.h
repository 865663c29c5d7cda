// A window object that remembers every message its wndProc sees and otherwise behaves as
// the host's default window.
#pragma once

#include <functional>
#include <vector>

#include "host/window.h"
#include "toolkit/lite_window.h"

struct SeenMessage {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
};

class RecordingWindow : public LiteWindow {
  public:
    explicit RecordingWindow(std::vector<SeenMessage>* log = nullptr) : seen(log ? log : &own) {}

    MRESULT wndProc(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2) override {
        seen->push_back({window, msg, mp1, mp2});
        if (onMessage) {
            MRESULT result = 0;
            if (onMessage(msg, mp1, mp2, result))
                return result;
        }
        return WinDefWindowProc(window, msg, mp1, mp2);
    }

    std::vector<ULONG> messages() const {
        std::vector<ULONG> numbers;
        for (const auto& m : *seen)
            numbers.push_back(m.msg);
        return numbers;
    }

    // Return true to answer the message with result instead of the default handling.
    std::function<bool(ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT& result)> onMessage;
    std::vector<SeenMessage> own;
    std::vector<SeenMessage>* seen;
};
