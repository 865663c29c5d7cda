/*
 * Assembles the preferences window in two stages and then keeps it current from file events.
 * buildSettingsWindow makes the window, its actions and the first page; finishSettingsWindow must
 * follow it, adding the other pages and starting the watches. Profile and device events each arm a
 * timer of their own, whose callback runs the refresh functions on the main loop. Timers and
 * signal handlers hold a plain pointer to the one SettingsWindow, so it must stay at its address
 * while they can fire.
 */
#include "tools/ambidex-settings/settings_window.h"

#include <filesystem>

#include "host/host_config.h"
#include "host/profile.h"
#include "tools/ambidex-settings/device_test_area.h"
#include "tools/ambidex-settings/i18n.h"

namespace {

// Writers replace the profile by renaming a new file over it, so its folder is watched; a
// burst of events (ours included) gives one reload once they have settled.
constexpr guint kSettleMs = 50;

// The folder watch reports every file in it, so events about other names are dropped. A rename
// carries the old name in file and the new one in other, so both are compared: a temporary file
// renamed over the profile matches only through other.
void onProfileEvent(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer data) {
    auto& w = *static_cast<SettingsWindow*>(data);
    std::string name = std::filesystem::path(host::profile::userProfilePath()).filename();
    auto named = [&](GFile* f) {
        if (!f)
            return false;
        char* base = g_file_get_basename(f);
        bool same = base && name == base;
        g_free(base);
        return same;
    };
    if (!named(file) && !named(other))
        return;
    // Each event pushes the reload back: events at 0, 30 and 60 ms give a single reload at about
    // 110 ms.
    if (w.reloadSource)
        g_source_remove(w.reloadSource);
    w.reloadSource = g_timeout_add(
        kSettleMs,
        [](gpointer data) -> gboolean {
            auto& w = *static_cast<SettingsWindow*>(data);
            // Cleared before the work because returning G_SOURCE_REMOVE ends this source; a stale
            // id would make the next event remove a source that is gone.
            w.reloadSource = 0;
            loadSettings(w);
            refreshDevices(w);
            refreshServer(w);
            return G_SOURCE_REMOVE;
        },
        &w);
}

void watchProfile(SettingsWindow& w) {
    std::filesystem::path folder =
        std::filesystem::path(host::profile::userProfilePath()).parent_path();
    // The folder may not exist before a first save, and a watch needs it. With ec a failure does
    // not throw, and the watch is still tried.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    GFile* dir = g_file_new_for_path(folder.c_str());
    GError* error = nullptr;
    w.profileMonitor = g_file_monitor_directory(dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    g_object_unref(dir);
    if (!w.profileMonitor) {
        g_warning("the profile's folder cannot be watched: %s", error->message);
        g_clear_error(&error);
        return;
    }
    g_signal_connect(w.profileMonitor, "changed", G_CALLBACK(onProfileEvent), &w);
}

// Devices come and go while the window is open: the list follows the input folder, where the
// kernel adds and removes the event nodes, and the link folders udev fills a moment later.
void onDevicesEvent(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
    auto& w = *static_cast<SettingsWindow*>(data);
    if (w.devicesSource)
        g_source_remove(w.devicesSource);
    w.devicesSource = g_timeout_add(
        kSettleMs,
        [](gpointer data) -> gboolean {
            auto& w = *static_cast<SettingsWindow*>(data);
            w.devicesSource = 0;
            refreshDevices(w);
            return G_SOURCE_REMOVE;
        },
        &w);
}

void watchDevices(SettingsWindow& w) {
    const std::string root = host::hostConfig().inputRoot;
    // A folder that yields no monitor is skipped without a warning, and the others are still
    // watched. The vector keeps the monitors' references, without which they would stop reporting.
    for (const std::string& folder : {root, root + "/by-id", root + "/by-path"}) {
        GFile* dir = g_file_new_for_path(folder.c_str());
        GFileMonitor* monitor =
            g_file_monitor_directory(dir, G_FILE_MONITOR_NONE, nullptr, nullptr);
        g_object_unref(dir);
        if (!monitor)
            continue;
        g_signal_connect(monitor, "changed", G_CALLBACK(onDevicesEvent), &w);
        w.devicesMonitors.push_back(monitor);
    }
}

void onRestartServer(GSimpleAction*, GVariant*, gpointer data) {
    restartServer(*static_cast<SettingsWindow*>(data));
}

}  // namespace

// The button appears only when both its label and its action are given. The action is a full name
// with its group, such as win.restart-server.
void showToast(SettingsWindow& w, const std::string& text, const char* button, const char* action) {
    AdwToast* toast = adw_toast_new(text.c_str());
    adw_toast_set_timeout(toast, 5);
    if (button && action) {
        adw_toast_set_button_label(toast, button);
        adw_toast_set_action_name(toast, action);
    }
    adw_preferences_window_add_toast(w.window, toast);
}

void buildSettingsWindow(AdwApplication* app, SettingsWindow& w) {
    w.window = ADW_PREFERENCES_WINDOW(adw_preferences_window_new());
    gtk_window_set_application(GTK_WINDOW(w.window), GTK_APPLICATION(app));
    gtk_window_set_title(GTK_WINDOW(w.window), _("Ambidex Settings"));
    gtk_window_set_default_size(GTK_WINDOW(w.window), 640, 720);
    adw_preferences_window_set_search_enabled(w.window, true);

    static const GActionEntry actions[] = {
        {"restart-server", onRestartServer, nullptr, nullptr, nullptr, {0, 0, 0}},
    };
    auto* group = g_simple_action_group_new();
    g_action_map_add_action_entries(G_ACTION_MAP(group), actions, G_N_ELEMENTS(actions), &w);
    gtk_widget_insert_action_group(GTK_WIDGET(w.window), "win", G_ACTION_GROUP(group));
    // The window holds its own reference to the group by now, so this one can go.
    g_object_unref(group);

    adw_preferences_window_add(w.window, buildSettingsPage(w));
}

// The watches come last because their callbacks refresh widgets that the page builders create.
void finishSettingsWindow(SettingsWindow& w) {
    finishSettingsPage(w);
    adw_preferences_window_add(w.window, buildDevicePage(w));
    adw_preferences_window_add(w.window, buildServerPage(w));
    watchProfile(w);
    watchDevices(w);
}
