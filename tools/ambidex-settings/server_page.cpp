// The server page: whether the server runs on this desktop, Start and Stop, and whether it
// starts with the session.

#include <cstdio>
#include <thread>

#include "host/host_start.h"
#include "host/instance.h"
#include "host/profile.h"
#include "startup/settings/server_settings.h"
#include "tools/ambidex-settings/i18n.h"
#include "tools/ambidex-settings/session_start.h"
#include "tools/ambidex-settings/settings_window.h"
#include "tools/control/server_link.h"
#include "tools/control/status_text.h"

namespace {

// As long as ambidexctl waits: the server pauses a second before it saves.
constexpr int kServerTimeoutMs = 10000;

// What a start or stop brings back. The worker thread fills it and then hands it to
// serverJobDone() on the window's thread, so the two do not use it at the same time and it needs
// no lock.
struct ServerJob {
    SettingsWindow* w;
    bool ok = false;
    int spawned = 0;
    std::string message;
};

// Start and stop wait for the server, so they run off the window's thread and report back.
gboolean serverJobDone(gpointer data) {
    // Takes over the job made in runServerJob() and frees it on return.
    std::unique_ptr<ServerJob> job(static_cast<ServerJob*>(data));
    SettingsWindow& w = *job->w;
    // Cleared before refreshServer() below, which otherwise returns before it sets the title and
    // the buttons.
    w.serverBusy = false;
    // A server started here is this process's child. The watch collects its exit status when it
    // ends, so it does not stay as a zombie; 0 means that nothing was spawned.
    if (job->spawned > 0)
        g_child_watch_add(
            job->spawned, [](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }, nullptr);
    showToast(w, job->message);
    refreshServer(w);
    return G_SOURCE_REMOVE;
}

enum class Job { start, stop, restart };

// Runs one job on a detached thread and returns at once; the outcome comes as a toast from
// serverJobDone(). A request made while another job runs, or without the instances joined, is
// dropped.
void runServerJob(SettingsWindow& w, Job what) {
    if (w.serverBusy || !w.instancesJoined)
        return;
    // Set here on the window's thread, before the worker exists, so that the half-second refresh
    // leaves the buttons off until the job is done.
    w.serverBusy = true;
    gtk_widget_set_sensitive(GTK_WIDGET(w.startButton), false);
    gtk_widget_set_sensitive(GTK_WIDGET(w.stopButton), false);
    auto* job = new ServerJob{&w, false, 0, {}};
    // Captures the job's pointer and the kind by value, since this function returns while the
    // thread still runs. The thread touches no widget: GTK belongs to the window's thread.
    std::thread([job, what] {
        job->ok = true;
        // A restart goes through both halves. With no server running, ok stays true and the start
        // follows, its message replacing this one; after a stop that failed, the start is skipped
        // and the failure is what the toast says.
        if (what != Job::start) {
            if (control::RunningServer server = control::runningServer(); server.control) {
                job->ok = control::stopServer(server, kServerTimeoutMs);
                job->message = job->ok ? _("The server has stopped; its settings are saved.")
                                       : _("The server did not stop in time.");
            } else {
                job->message = _("The server is not running.");
            }
        }
        if (what != Job::stop && job->ok) {
            control::StartResult started = control::startServer(kServerTimeoutMs);
            job->ok = started.running;
            job->spawned = started.spawned;
            job->message = started.message;
        }
        // g_idle_add may be called from another thread; the callback runs in the main loop.
        g_idle_add(serverJobDone, job);
    }).detach();
}

void onSessionSwitch(GObject* object, GParamSpec*, gpointer data) {
    auto& w = *static_cast<SettingsWindow*>(data);
    // Nonzero while the program itself sets a switch, which emits the same signal as a click.
    if (w.loading)
        return;
    bool on = gtk_switch_get_active(GTK_SWITCH(object));
    std::string error;
    if (!session_start::setEnabled(on, error)) {
        showToast(w, error);
        // Puts the switch back to what is really in force. Setting it emits notify::active again,
        // and the raised counter keeps that from calling setEnabled() a second time.
        ++w.loading;
        gtk_switch_set_active(GTK_SWITCH(object), session_start::enabled());
        --w.loading;
    }
}

GtkButton* pillButton(const char* label, const char* description) {
    GtkButton* button = GTK_BUTTON(gtk_button_new_with_label(label));
    gtk_widget_set_valign(GTK_WIDGET(button), GTK_ALIGN_CENTER);
    // The label names the button for screen readers; this adds what pressing it does.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   description, -1);
    return button;
}

}  // namespace

void restartServer(SettingsWindow& w) {
    runServerJob(w, Job::restart);
}

// Brings the server page up to date. The half-second timer passes false for settingsToo, so
// reading the profile and describing the desktop are not repeated at that rate.
void refreshServer(SettingsWindow& w, bool settingsToo) {
    // Without joining, a running server cannot be looked up, so the reason is shown and neither
    // button can be used.
    if (!w.instancesJoined) {
        adw_preferences_row_set_title(ADW_PREFERENCES_ROW(w.serverRow),
                                      _("The server of this desktop cannot be reached"));
        adw_action_row_set_subtitle(w.serverRow, w.instancesError.c_str());
        gtk_widget_set_sensitive(GTK_WIDGET(w.startButton), false);
        gtk_widget_set_sensitive(GTK_WIDGET(w.stopButton), false);
        return;
    }
    if (settingsToo) {
        ServerSettings record(false);
        // When the profile cannot be read, the subtitle keeps its last text.
        if (host::profile::transact(
                HINI_USERPROFILE, [&] { record.load(); }, false)) {
            char text[512];
            std::snprintf(text, sizeof text, _("Function %s; source %s%s"),
                          control::functionText(record.Func),
                          control::sourceText(record.effectiveSource()).c_str(),
                          record.TwoEnabled ? "" : _(", two-handed use is off"));
            adw_action_row_set_subtitle(w.serverRow, text);
        }
        // The desktop a server works on here, and what it cannot do there, as status says.
        if (w.backends.empty()) {
            // Asked for while the text is still empty, then kept. The first entry stands as it is
            // and the later ones get a line of their own: three entries make one plain line and
            // two that begin with "Not available: ".
            std::vector<std::string> desktop = host::describeDesktop();
            for (std::size_t i = 0; i < desktop.size(); ++i) {
                if (i > 0)
                    w.backends.append("\n").append(_("Not available: "));
                w.backends += desktop[i];
            }
        }
        adw_action_row_set_subtitle(w.backendRow, w.backends.c_str());
    }
    // A start or stop under way asks the server itself, on its own thread.
    if (w.serverBusy)
        return;
    control::RunningServer server = control::runningServer();
    std::string desktop = host::instance::desktopName();
    char title[256];
    if (server.control)
        std::snprintf(title, sizeof title, _("Running on desktop %s (pid %d)"), desktop.c_str(),
                      server.pid);
    else
        std::snprintf(title, sizeof title, _("Not running on desktop %s"), desktop.c_str());
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(w.serverRow), title);
    // One of the two can be pressed at a time: Stop while a server runs, Start while none does.
    gtk_widget_set_sensitive(GTK_WIDGET(w.startButton), !server.control);
    gtk_widget_set_sensitive(GTK_WIDGET(w.stopButton), server.control);
}

// Builds the page, then fills it. The signals, the timer and the idle call keep the address of w,
// so it has to outlive them.
AdwPreferencesPage* buildServerPage(SettingsWindow& w) {
    auto* page = ADW_PREFERENCES_PAGE(adw_preferences_page_new());
    adw_preferences_page_set_title(page, _("Server"));
    adw_preferences_page_set_icon_name(page, "system-run-symbolic");

    auto* group = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
    adw_preferences_group_set_title(group, _("The server on this desktop"));
    adw_preferences_group_set_description(
        group, _("A running server takes every change of the settings up at once, in its next "
                 "cycle."));

    w.serverRow = ADW_ACTION_ROW(adw_action_row_new());
    // Zero lifts the limit on lines, so a long subtitle is shown whole.
    adw_action_row_set_subtitle_lines(w.serverRow, 0);
    w.startButton = pillButton(_("Start"), _("Starts the server in the background"));
    w.stopButton = pillButton(_("Stop"), _("Stops the server; it saves its settings first"));
    gtk_widget_add_css_class(GTK_WIDGET(w.stopButton), "destructive-action");
    gtk_widget_add_css_class(GTK_WIDGET(w.startButton), "suggested-action");
    // The swapped form passes &w as the handler's first argument. The plus sign turns the lambda
    // into the plain function pointer that G_CALLBACK casts.
    g_signal_connect_swapped(w.startButton, "clicked",
                             G_CALLBACK(+[](SettingsWindow* w) { runServerJob(*w, Job::start); }),
                             &w);
    g_signal_connect_swapped(w.stopButton, "clicked",
                             G_CALLBACK(+[](SettingsWindow* w) { runServerJob(*w, Job::stop); }),
                             &w);
    auto* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_append(GTK_BOX(buttons), GTK_WIDGET(w.startButton));
    gtk_box_append(GTK_BOX(buttons), GTK_WIDGET(w.stopButton));
    adw_action_row_add_suffix(w.serverRow, buttons);
    adw_preferences_group_add(group, GTK_WIDGET(w.serverRow));

    w.backendRow = ADW_ACTION_ROW(adw_action_row_new());
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(w.backendRow), _("Desktop"));
    adw_action_row_set_subtitle_lines(w.backendRow, 0);
    adw_preferences_group_add(group, GTK_WIDGET(w.backendRow));

    w.sessionRow = ADW_ACTION_ROW(adw_action_row_new());
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(w.sessionRow),
                                  _("Start with the desktop session"));
    adw_action_row_set_subtitle(
        w.sessionRow, _("The systemd user unit enabled, or else the autostart entry copied"));
    w.sessionSwitch = GTK_SWITCH(gtk_switch_new());
    gtk_widget_set_valign(GTK_WIDGET(w.sessionSwitch), GTK_ALIGN_CENTER);
    adw_action_row_add_suffix(w.sessionRow, GTK_WIDGET(w.sessionSwitch));
    // A click anywhere on the row works the switch.
    adw_action_row_set_activatable_widget(w.sessionRow, GTK_WIDGET(w.sessionSwitch));
    g_signal_connect(w.sessionSwitch, "notify::active", G_CALLBACK(onSessionSwitch), &w);
    adw_preferences_group_add(group, GTK_WIDGET(w.sessionRow));
    adw_preferences_page_add(page, group);

    // Comes after the rows are made and before the first refresh, which reads the result and
    // writes it into them.
    w.instancesJoined = control::joinInstances(w.instancesError);
    refreshServer(w);
    // The server may start or stop from elsewhere (a terminal, the session).
    g_timeout_add(
        500,
        [](gpointer data) -> gboolean {
            refreshServer(*static_cast<SettingsWindow*>(data), false);
            return G_SOURCE_CONTINUE;
        },
        &w);
    // Asking systemd takes a process start, which waits until the window is up.
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto& w = *static_cast<SettingsWindow*>(data);
            // Showing the present state must not look like the user's choice, or onSessionSwitch()
            // would enable or disable the unit again.
            ++w.loading;
            gtk_switch_set_active(w.sessionSwitch, session_start::enabled());
            --w.loading;
            return G_SOURCE_REMOVE;
        },
        &w);
    return page;
}
