// The device page: the candidates for the second device, the chosen one marked, choosing one
// stored as set-device stores it, and the test area for the chosen one.
#include <unistd.h>

#include <cstdio>

#include "tools/ambidex-settings/device_test_area.h"
#include "tools/ambidex-settings/i18n.h"
#include "tools/ambidex-settings/settings_window.h"
#include "tools/control/device_choice.h"
#include "tools/control/server_link.h"

namespace {

// Builds a row's subtitle: each known link on its own line, then one line of features. A device
// with both links, 3 buttons and a wheel gives three lines, the last being "3 buttons, wheel" in
// English.
std::string describe(const host::SecondDeviceCandidate& c) {
    std::string text;
    for (const std::string* link : {&c.byId, &c.byPath})
        if (!link->empty())
            text += *link + "\n";
    char line[160];
    // ngettext picks the plural form that the user's language needs for this count, and snprintf
    // cuts a translation too long for the buffer.
    std::snprintf(line, sizeof line,
                  ngettext("%d button", "%d buttons", static_cast<unsigned long>(c.buttons)),
                  c.buttons);
    text += line;
    if (c.wheel)
        text += std::string(", ") + _("wheel");
    if (c.stick)
        text += std::string(", ") + _("pointing stick");
    return text;
}

// A device this user may not open shows how to get it, as the manual tells.
constexpr const char* kPermissionFix =
    N_("You may not read this device. Install the Ambidex package, whose rules give the seat's "
       "user every mouse, trackball and pointing stick; or add yourself to the group input "
       "(sudo usermod -aG input $USER, then log in again; it lets your programs read every input "
       "device, keyboards included); or give yourself this one device with a udev rule, as the "
       "manual's pointing-devices page shows.");

// Stores candidate index as the second device and tells the user when it takes effect. Both
// outcomes end in refreshDevices: the pressed button is already active, so after a failed store
// the marks must be set back to what is really configured.
void choose(SettingsWindow& w, std::size_t index) {
    // This refers into w.candidates, which refreshDevices may replace, so c must not be used after
    // that call.
    const host::SecondDeviceCandidate& c = w.candidates[index];
    std::string node = control::candidateNode(c);
    std::string error;
    if (!host::storeSecondDevice(node, error)) {
        showToast(w, error);
        refreshDevices(w);
        return;
    }
    if (control::runningServer().control)
        showToast(w, _("The server uses it from its next start."), _("Restart"),
                  "win.restart-server");
    else
        showToast(w, _("The server takes the new device at its next start."));
    refreshDevices(w);
}

// One choice runs this twice, for the button going up and the one going down. Both need their icon
// changed, but only the one now active goes on to store a device.
void onChooseToggled(GtkToggleButton* button, gpointer data) {
    auto& w = *static_cast<SettingsWindow*>(data);
    // The chosen device's button carries a check mark; the others are empty circles.
    if (gtk_toggle_button_get_active(button))
        gtk_button_set_icon_name(GTK_BUTTON(button), "object-select-symbolic");
    else
        gtk_button_set_child(GTK_BUTTON(button), nullptr);
    // While refreshDevices sets the buttons itself, loading is not 0 and nothing may be stored;
    // otherwise each refresh would store the device and start another refresh. The icons are
    // changed before this test so that they also follow those settings.
    if (w.loading || !gtk_toggle_button_get_active(button))
        return;
    // deviceButtons and w.candidates are filled in the same order, so a button's index is also its
    // candidate's.
    for (std::size_t i = 0; i < w.deviceButtons.size(); ++i)
        if (w.deviceButtons[i] == button)
            return choose(w, i);
}

}  // namespace

// Brings the page in line with the present devices and the stored choice. The rows are rebuilt
// only if needed, but the mark, the chosen text and the test area are updated on every call. The
// list, the chosen row and the test area must exist before the first call.
void refreshDevices(SettingsWindow& w) {
    ++w.loading;
    if (!w.noDevice) {
        // A hidden member of the group lets every visible one be up.
        w.noDevice = gtk_toggle_button_new();
        // This button is never put into a container, so nothing else would take its floating
        // reference; w keeps it for later refreshes.
        g_object_ref_sink(w.noDevice);
    }
    auto candidates = host::listSecondDeviceCandidates();
    std::string chosen = host::configuredSecondDevice();
    int mark = control::chosenIndex(chosen, candidates);
    // The lists are compared place by place, so a changed order counts as a change too. Only the
    // name and the links are looked at.
    bool same = candidates.size() == w.candidates.size();
    for (std::size_t i = 0; same && i < candidates.size(); ++i)
        same = candidates[i].name == w.candidates[i].name &&
               candidates[i].byId == w.candidates[i].byId &&
               candidates[i].byPath == w.candidates[i].byPath;
    if (!same) {
        // Rebuilt only when the devices changed, so the keyboard focus stays where it was.
        for (GtkToggleButton* button : w.deviceButtons)
            gtk_list_box_remove(w.deviceList,
                                gtk_widget_get_ancestor(GTK_WIDGET(button), GTK_TYPE_LIST_BOX_ROW));
        // Cleared after the loop above, which needs the buttons to find their rows. The buttons
        // and w.candidates are renewed together to keep their indexes matched.
        w.deviceButtons.clear();
        w.candidates = candidates;
        for (const host::SecondDeviceCandidate& c : candidates) {
            auto* row = ADW_ACTION_ROW(adw_action_row_new());
            adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), c.name.c_str());
            std::string subtitle = describe(c);
            std::string node = control::candidateNode(c);
            bool readable = ::access(node.c_str(), R_OK) == 0;
            if (!readable)
                subtitle += std::string("\n") + _(kPermissionFix);
            adw_action_row_set_subtitle(row, subtitle.c_str());
            // 0 lifts the limit on lines, so the links and the long permission text are shown in
            // full.
            adw_action_row_set_subtitle_lines(row, 0);
            // A toggle button rather than a radio button: screen readers can press it.
            auto* check = GTK_TOGGLE_BUTTON(gtk_toggle_button_new());
            gtk_widget_add_css_class(GTK_WIDGET(check), "circular");
            gtk_widget_set_valign(GTK_WIDGET(check), GTK_ALIGN_CENTER);
            // Sharing a group with the hidden button means that activating one device releases the
            // one before it.
            gtk_toggle_button_set_group(check, GTK_TOGGLE_BUTTON(w.noDevice));
            gtk_widget_set_tooltip_text(GTK_WIDGET(check), _("Use this device"));
            // The button shows only an icon or nothing, so assistive technology gets the row's
            // details as its description.
            gtk_accessible_update_property(
                GTK_ACCESSIBLE(check), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, subtitle.c_str(), -1);
            adw_action_row_add_prefix(row, GTK_WIDGET(check));
            // A click anywhere on the row then presses the button.
            adw_action_row_set_activatable_widget(row, GTK_WIDGET(check));
            if (!readable) {
                auto* warning = gtk_image_new_from_icon_name("dialog-warning-symbolic");
                gtk_widget_set_tooltip_text(warning, _(kPermissionFix));
                adw_action_row_add_suffix(row, warning);
            }
            // The handler keeps the address of w, so the window data must outlive these buttons.
            g_signal_connect(check, "toggled", G_CALLBACK(onChooseToggled), &w);
            gtk_list_box_append(w.deviceList, GTK_WIDGET(row));
            w.deviceButtons.push_back(check);
        }
    }
    // The index is compared as a signed number, so a mark of -1 matches no button and all of them
    // are released.
    for (std::size_t i = 0; i < w.deviceButtons.size(); ++i)
        gtk_toggle_button_set_active(w.deviceButtons[i], static_cast<int>(i) == mark);
    // With no chosen device among the candidates, the hidden button becomes the group's active
    // one.
    if (mark < 0)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.noDevice), true);

    std::string chosenText;
    // Three cases: nothing is configured, the configured device is not among the candidates, or it
    // is present.
    if (chosen.empty())
        chosenText = _("None chosen: the server reads no second device.");
    else if (mark < 0)
        chosenText = chosen + " " + _("(not present now)");
    else
        chosenText = chosen;
    adw_action_row_set_subtitle(w.chosenRow, chosenText.c_str());
    // mark was found in the fresh list, but it fits w.candidates as well, since by now both hold
    // the same devices in the same order.
    w.testArea->follow(mark < 0 ? std::string() : control::candidateNode(w.candidates[mark]));
    --w.loading;
}

AdwPreferencesPage* buildDevicePage(SettingsWindow& w) {
    auto* page = ADW_PREFERENCES_PAGE(adw_preferences_page_new());
    adw_preferences_page_set_title(page, _("Device"));
    adw_preferences_page_set_icon_name(page, "input-mouse-symbolic");

    auto* group = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
    adw_preferences_group_set_title(group, _("Second device"));
    adw_preferences_group_set_description(
        group, _("The pointing device or stick your other hand works. Keyboards are never "
                 "offered."));
    w.chosenRow = ADW_ACTION_ROW(adw_action_row_new());
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(w.chosenRow), _("Chosen"));
    adw_preferences_group_add(group, GTK_WIDGET(w.chosenRow));
    w.deviceList = GTK_LIST_BOX(gtk_list_box_new());
    // The choice lives in the toggle buttons, so the list needs no selection of its own.
    gtk_list_box_set_selection_mode(w.deviceList, GTK_SELECTION_NONE);
    gtk_widget_add_css_class(GTK_WIDGET(w.deviceList), "boxed-list");
    gtk_accessible_update_property(GTK_ACCESSIBLE(w.deviceList), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   _("Devices"), -1);
    adw_preferences_group_add(group, GTK_WIDGET(w.deviceList));
    adw_preferences_page_add(page, group);

    auto* test = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
    adw_preferences_group_set_title(test, _("Try it"));
    adw_preferences_group_set_description(
        test, _("Move the chosen device and press its buttons. While the server runs it holds "
                "the device, and nothing shows here."));
    // Must be made before the refresh below, which hands it the device to follow.
    w.testArea = std::make_unique<DeviceTestArea>();
    adw_preferences_group_add(test, w.testArea->widget());
    adw_preferences_page_add(page, test);

    // Comes last because it fills widgets that the lines above create.
    refreshDevices(w);
    return page;
}
