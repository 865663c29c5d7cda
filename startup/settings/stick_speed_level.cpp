/*
 * Settles the stick speed: a configured value, or for -1 a level by screen width, so 1024 pels
 * give 2.
 */
#include "host/window.h"
#include "startup/settings/server_settings.h"

LONG ServerSettings::stickSpeedLevel() const {
    LONG speed = Speed;
    if (speed != -1)
        return speed;
    // Wider screens get a faster stick.
    LONG width = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    if (width > 1280)
        return 4;
    if (width > 1100)
        return 3;
    if (width > 900)
        return 2;
    return 1;
}
