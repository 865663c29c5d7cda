// ServerSettings: the one live settings record, kept in the "Ambidex" section of the user
// profile, plus the run-time flags by which the threads tell each other to stop.
//
// No lock guards the record. Every field is one word or byte, written in a single store by
// one thread and polled by others, so each is atomic: a poll always reads memory, and a
// reload on the driver polling thread shows an action window either the old or the new value.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "host/types.h"
#include "startup/settings/profile_section.h"

class ServerSettings : public ProfileSection {
  public:
    // With readNow set, loads the stick tables and the settings at once; the live record is
    // built without reading anything.
    explicit ServerSettings(bool readNow);

    void load();
    void save();
    // The save of a stopping server. The record is brought up to date from the profile
    // first, and both happen under the profile's lock as one change of the file: an edit
    // made while the server ran (one the input loop had no chance to reload, as with the
    // serial mouse, or one made in its last moments) is kept, never overwritten by the
    // record's older values.
    void saveKeepingEdits();
    void loadStickTables();
    void readControlPanel();

    BYTE effectiveSource() const;
    void requestInputStop() { inputStopRequested = 1; }
    ULONG takeInputStopRequest() { return inputStopRequested.exchange(0); }
    // Byte `index` of stick table `table` (0 to 6); 0 when no tables are loaded or the index
    // lies outside the table (indexes come from profile values the user may have edited).
    BYTE stickTableValue(int table, LONG index) const;
    // The stick speed: Speed, or when it is -1 a level chosen from the screen width.
    LONG stickSpeedLevel() const;

    // The window system's own mouse settings (section "VL_ControlPanel").
    std::atomic<LONG> MouseScrollingSpeed{0};
    std::atomic<LONG> MousePagekeys{0};
    std::atomic<LONG> MouseTabkeys{0};
    std::atomic<BYTE> Source{0};  // 1 to 6: "NAB32S" (6, the serial mouse)
    std::atomic<BYTE> Func{0};    // 1 to 4: "NSMV"
    std::atomic<ULONG> TwoEnabled{0};
    std::atomic<LONG> ScrollSens{0};
    std::atomic<LONG> PageSens{0};
    std::atomic<ULONG> ScrollInv{0};
    std::atomic<ULONG> MagAbove{0};
    std::atomic<ULONG> MoveRaise{0};
    std::atomic<ULONG> PtsOn{0};
    std::atomic<ULONG> PtsDrag{0};
    std::atomic<ULONG> PtsPR{0};
    std::atomic<ULONG> PtsLeft{0};
    std::atomic<LONG> Speed{0};  // -1: chosen from the screen width
    std::atomic<LONG> Touch{0};
    std::atomic<LONG> Pace{0};
    std::atomic<LONG> UseVLScroll{0};
    std::atomic<ULONG> twoEnabledStored{0};
    std::atomic<ULONG> ptsOnStored{0};
    std::atomic<ULONG> touchStored{0};
    std::atomic<ULONG> stopRequested{0};  // never cleared once set
    std::atomic<ULONG> stickModeSupported{0};
    std::atomic<HWND> controlWindow{0};
    std::atomic<ULONG> inputStopRequested{0};  // one-shot, see takeInputStopRequest

    // Replaced as a whole by loadStickTables.
    std::unique_ptr<std::array<std::vector<BYTE>, 7>> stickTables;
};

// The live record. It is never destroyed: threads that have not ended when the process exits
// may still read it (and its stick tables).
extern ServerSettings& Settings;
