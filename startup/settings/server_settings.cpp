/*
 * Creates the live settings record, works out which second-device source really applies, and
 * copies the window system's own mouse settings into the record's atomic fields.
 */
#include "startup/settings/server_settings.h"

#include "host/profile.h"
#include "startup/settings/profile_number.h"

// Built during static initialisation, before the entry runs, and deliberately never
// destroyed (see the header).
ServerSettings& Settings = *new ServerSettings(false);

ServerSettings::ServerSettings(bool readNow) : ProfileSection("Ambidex") {
    if (readNow) {
        loadStickTables();
        load();
    }
}

BYTE ServerSettings::effectiveSource() const {
    // Read once, so that the test and the result agree even if a reload stores a new value in
    // between.
    BYTE source = Source;
    if (!TwoEnabled)
        return 1;
    // With Func 1 (N) only the serial mouse keeps its source: Source 3 gives 1, Source 6 stays 6.
    if (Func == 1 && source != 6)
        return 1;
    return source;
}

void ServerSettings::readControlPanel() {
    struct Value {
        const char* key;
        const char* defaultText;
        std::atomic<LONG>& field;
    } values[] = {
        {"MouseScrollingSpeed", "0", MouseScrollingSpeed},
        {"MousePagekeys", "1", MousePagekeys},
        {"MouseTabkeys", "1", MouseTabkeys},
    };
    for (Value& v : values) {
        char text[64] = {};
        PrfQueryProfileString(HINI_USERPROFILE, "VL_ControlPanel", v.key, v.defaultText, text,
                              sizeof text);
        text[sizeof text - 1] = 0;
        v.field = profileNumber("VL_ControlPanel", v.key, text, v.defaultText);
    }
}
