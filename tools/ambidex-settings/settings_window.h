// The settings window: the server of this desktop, the second device and the settings, each
// on a page of its own. Everything it shows and changes goes through the same code as
// ambidexctl (tools/control/), so the two can never disagree.
#pragma once

#include "tools/ambidex-settings/gtk.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/second_device.h"
#include "startup/settings/setting_keys.h"
#include "tools/ambidex-settings/device_test_area.h"

struct SettingsWindow {
    AdwPreferencesWindow* window = nullptr;

    // The server page.
    bool instancesJoined = false;
    std::string instancesError;
    AdwActionRow* serverRow = nullptr;
    AdwActionRow* backendRow = nullptr;
    std::string backends;  // the desktop and what it lacks, looked up once: it asks the display
    GtkButton* startButton = nullptr;
    GtkButton* stopButton = nullptr;
    GtkSwitch* sessionSwitch = nullptr;
    AdwActionRow* sessionRow = nullptr;
    bool serverBusy = false;  // a start or stop is under way

    // The device page.
    GtkListBox* deviceList = nullptr;
    GtkWidget* noDevice = nullptr;  // the hidden member of the group, pressed when none is chosen
    std::vector<host::SecondDeviceCandidate> candidates;
    std::vector<GtkToggleButton*> deviceButtons;
    AdwActionRow* chosenRow = nullptr;
    std::unique_ptr<DeviceTestArea> testArea;

    // The settings page: one editor a key.
    AdwPreferencesPage* settingsPage = nullptr;
    struct KeyRow {
        const SettingKey* key = nullptr;
        GtkWidget* row = nullptr;
        GtkWidget* editor = nullptr;            // the switch, spin button or the row itself
        std::string shown;                      // the value the editor shows
        std::vector<GtkToggleButton*> choices;  // a letter shown as buttons, one a letter
    };
    std::map<std::string, KeyRow> keyRows;
    int loading = 0;  // while above 0, editors changing are the window's own doing

    GFileMonitor* profileMonitor = nullptr;
    guint reloadSource = 0;
    std::vector<GFileMonitor*> devicesMonitors;
    guint devicesSource = 0;
};

// The pages; each fills its part of the window's state. The settings page opens with its
// first groups, and finishSettingsPage adds the rest.
AdwPreferencesPage* buildServerPage(SettingsWindow& w);
AdwPreferencesPage* buildDevicePage(SettingsWindow& w);
AdwPreferencesPage* buildSettingsPage(SettingsWindow& w);
void finishSettingsPage(SettingsWindow& w);

// Brings each page up to date: the server's state (with the settings it would use when
// settingsToo), the devices and the chosen one, the values the profile holds now.
void refreshServer(SettingsWindow& w, bool settingsToo = true);
void refreshDevices(SettingsWindow& w);
void loadSettings(SettingsWindow& w);
// Stops a running server and starts it again, off the window's thread.
void restartServer(SettingsWindow& w);

// A short message at the foot of the window; with an action, a button that runs it.
void showToast(SettingsWindow& w, const std::string& text, const char* button = nullptr,
               const char* action = nullptr);

// The window as it first shows: the settings page's first groups. finishSettingsWindow, called
// once that is on the screen, adds everything else, so the first frame comes sooner.
void buildSettingsWindow(AdwApplication* app, SettingsWindow& w);
void finishSettingsWindow(SettingsWindow& w);
