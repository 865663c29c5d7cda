// The message box seam: logged on the simulated host, written to standard error on the
// real one and shown by an X11 desktop until the user answers it. The box's one button is
// Cancel, so that is always the answer.
#include <cstdio>
#include <string>

#include "host/event_log.h"
#include "host/host_config.h"
#include "host/win/desktop.h"
#include "host/win/kernel_glue.h"
#include "host/window.h"

ULONG WinMessageBox(HWND, HWND, PCSZ text, PCSZ caption, ULONG, ULONG style) {
    std::string body = text ? text : "";
    std::string title = caption ? caption : "";
    host::win::BlockingRegion region;  // a real box waits for the user
    if (host::hostConfig().simulated) {
        host::log::record("messagebox", {{"text", body}, {"caption", title}, {"style", style}});
    } else {
        std::fprintf(stderr, "[%s] %s\n", title.c_str(), body.c_str());
        std::fflush(stderr);
        if (host::hostConfig().x11 || host::hostConfig().wayland)
            host::desktop().messageBox(body, title);
    }
    return MBID_CANCEL;
}
