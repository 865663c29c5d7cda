// The settings page: the function and every setting, in groups, each with its meaning. Each
// editor offers only what its key accepts, every change is checked by the key and written as
// one atomic change of the profile (as ambidexctl set writes it), and a running server takes
// it up at once. The values shown are the ones the server reads, from its own settings
// record.
#include <cstdio>
#include <string_view>

#include "host/profile.h"
#include "startup/settings/server_settings.h"
#include "tools/ambidex-settings/i18n.h"
#include "tools/ambidex-settings/settings_window.h"
#include "tools/control/settings_io.h"

namespace {

// One letter as the profile stores it, with the label the user sees for it.
struct Choice {
    char letter;
    const char* label;
};

// How one key is presented. Which editor it gets is decided by the kind in its SettingKey, not
// here; choices stays empty for keys that are not letters.
struct KeyView {
    const char* key;
    const char* title;
    std::vector<Choice> choices = {};  // a letter key's letters, in the order shown
};

// A titled block of the page; description is null where the title says enough.
struct Group {
    const char* title;
    const char* description;
    std::vector<KeyView> keys;
};

// The page's layout, in the order shown. It is built on the first call and not changed afterwards,
// so pointers to its views, such as those kept on the combo rows, stay valid. The texts are only
// marked for translation here and are translated when a widget is made.
const std::vector<Group>& groups() {
    static const std::vector<Group> table = {
        {N_("Function"),
         N_("What the second device does: scroll the window under the mouse pointer, move a "
            "magnifier lens that passes clicks through, or move and raise windows."),
         {{"Func",
           N_("Function"),
           {{'N', N_("Scroll (N)")},
            {'S', N_("Scroll (S)")},
            {'M', N_("Magnifier (M)")},
            {'V', N_("Mover (V)")}}}}},
        {N_("Input"),
         N_("Where the second device's input comes from."),
         {{"TwoEnabled", N_("Two-handed use")},
          {"Source",
           N_("Input source"),
           {{'N', N_("The pointing-device driver as it is (N)")},
            {'A', N_("Driver, second-device mode A")},
            {'B', N_("Driver, second-device mode B")},
            {'3', N_("Driver, second-device mode 3")},
            {'2', N_("Driver, second-device mode 2")},
            {'S', N_("The serial mouse (S)")}}},
          {"UseVLScroll", N_("Driver scroll requests")}}},
        {N_("Scrolling"),
         nullptr,
         {{"ScrollSens", N_("Scroll sensitivity")},
          {"PageSens", N_("Page sensitivity")},
          {"ScrollInv", N_("Inverted scrolling")}}},
        {N_("Magnifier"), nullptr, {{"MagAbove", N_("Show the band above the lens")}}},
        {N_("Mover"), nullptr, {{"MoveRaise", N_("Bring the moved window to the front")}}},
        {N_("Pointing stick"),
         nullptr,
         {{"PtsOn", N_("Extra features and tuning")},
          {"PtsDrag", N_("Drag feature")},
          {"PtsPR", N_("Release thresholds")},
          {"PtsLeft",
           N_("The stick's press acts as"),
           {{'L', N_("Left button (L)")}, {'R', N_("Right button (R)")}}},
          {"Speed", N_("Speed")},
          {"Touch", N_("Sensitivity")},
          {"Pace", N_("Pace")}}},
        {N_("Pointing-stick tables"),
         N_("Two-digit hexadecimal bytes separated by blanks; Speed, Touch and Pace pick one by "
            "its place."),
         {{"NS_VALUE6", "NS_VALUE6"},
          {"NS_SNSTVTY", "NS_SNSTVTY"},
          {"NS_THR", "NS_THR"},
          {"NS_UTHR", "NS_UTHR"},
          {"NS_MINDRAG", "NS_MINDRAG"},
          {"NS_ZTC", "NS_ZTC"},
          {"NS_JKCUR", "NS_JKCUR"}}},
    };
    return table;
}

// Finds a key's view by name, or null when the page does not show that key.
const KeyView* viewOf(const std::string& key) {
    for (const Group& group : groups())
        for (const KeyView& view : group.keys)
            if (key == view.key)
                return &view;
    return nullptr;
}

// The value the server uses for a key, as its settings record reads the profile; a table
// shows its stored text, or its default when none is stored.
std::string usedValue(const ServerSettings& r, const SettingKey& key,
                      const std::optional<std::string>& stored) {
    std::string_view name = key.name;
    auto flag = [](ULONG on) { return std::string(on ? "1" : "0"); };
    auto letter = [](const char* letters, BYTE position) {
        // The record counts positions from 1, and 0 falls back to the first letter. For Source, 4
        // gives letters[3], which is '3', while 0 and 1 both give 'N'. The order of the letters
        // must therefore follow the record's numbering, not the order in which the choices are
        // shown.
        return std::string(1, letters[position >= 1 ? position - 1 : 0]);
    };
    if (name == "TwoEnabled")
        return flag(r.TwoEnabled);
    if (name == "Source")
        return letter("NAB32S", r.Source);
    if (name == "Func")
        return letter("NSMV", r.Func);
    if (name == "ScrollSens")
        return std::to_string(r.ScrollSens.load());
    if (name == "PageSens")
        return std::to_string(r.PageSens.load());
    if (name == "ScrollInv")
        return flag(r.ScrollInv);
    if (name == "MagAbove")
        return flag(r.MagAbove);
    if (name == "MoveRaise")
        return flag(r.MoveRaise);
    if (name == "PtsOn")
        return flag(r.PtsOn);
    if (name == "PtsDrag")
        return flag(r.PtsDrag);
    if (name == "PtsPR")
        return flag(r.PtsPR);
    // A flag in the record but a letter in the profile, so it is turned back into the letter its
    // choices use.
    if (name == "PtsLeft")
        return r.PtsLeft ? "L" : "R";
    if (name == "Speed")
        return std::to_string(r.Speed.load());
    if (name == "Touch")
        return std::to_string(r.Touch.load());
    if (name == "Pace")
        return std::to_string(r.Pace.load());
    if (name == "UseVLScroll")
        return std::to_string(r.UseVLScroll.load());
    // Reached by names not handled above, which are the tables; a new key of another kind needs
    // its own line above to show the value from the record.
    return stored.value_or(key.defaultText);
}

// Checks the value as its key does and writes it; false (nothing written) when refused.
bool store(SettingsWindow& w, const SettingKey& key, const std::string& value) {
    std::string error;
    // The check takes the form "Speed=3" and gives back the pair to write, or nothing and a reason
    // in error.
    auto change = control::checkAssignment(std::string(key.name) + "=" + value, error);
    if (!change) {
        showToast(w, error);
        w.keyRows[key.name].shown.clear();  // the next load shows the stored value again
        return false;
    }
    // Compared after the check, so it is the checked form that counts, not the text as typed.
    if (change->second == w.keyRows[key.name].shown)
        return true;  // what the server uses already: nothing to write
    if (!control::writeSettings({*change})) {
        showToast(w, _("The profile could not be written."));
        w.keyRows[key.name].shown.clear();
        return false;
    }
    // With this in step, a later loadSettings() finds no difference and leaves the editor alone.
    w.keyRows[key.name].shown = change->second;
    return true;
}

// Makes the sentence that serves as a row's subtitle and as its editor's description: the meaning,
// the key's name, what it accepts and its default. A text longer than the buffer is cut off at its
// end.
std::string helpText(const SettingKey& key) {
    char text[512];
    std::snprintf(text, sizeof text, _("%s. Key %s, %s; default %s."), gettext(key.meaning),
                  key.name, key.accepts().c_str(), key.defaultText);
    std::string help = text;
    // The cast matters because toupper() is undefined for negative values, which a plain char can
    // hold for bytes outside ASCII.
    help[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
    return help;
}

// The row's title names its editor for screen readers; the help describes it.
void describe(GtkWidget* editor, const std::string& help) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(editor), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   help.c_str(), -1);
}

// Makes a row with a switch for a key that is on or off. The switch stores "1" or "0" as soon as
// it is flipped.
GtkWidget* flagRow(SettingsWindow& w, const SettingKey& key, const std::string& help) {
    auto* row = ADW_ACTION_ROW(adw_action_row_new());
    auto* toggle = gtk_switch_new();
    gtk_widget_set_valign(toggle, GTK_ALIGN_CENTER);
    describe(toggle, help);
    adw_action_row_add_suffix(row, toggle);
    adw_action_row_set_activatable_widget(row, toggle);
    // The handler is a plain function without captures, so it finds its key on the widget. The
    // const is cast away just to fit the untyped pointer; the handler does not change the key.
    g_object_set_data(G_OBJECT(toggle), "key", const_cast<SettingKey*>(&key));
    g_signal_connect(toggle, "notify::active",
                     G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                         auto& w = *static_cast<SettingsWindow*>(data);
                         // loadSettings() sets the switch too, and that must not be written back
                         // as a change.
                         if (w.loading)
                             return;
                         auto* key = static_cast<SettingKey*>(g_object_get_data(object, "key"));
                         bool on = gtk_switch_get_active(GTK_SWITCH(object));
                         // After a refusal the switch would show a value that was not stored.
                         // store() has emptied shown, so loading puts the switch back.
                         if (!store(w, *key, on ? "1" : "0"))
                             loadSettings(w);
                     }),
                     &w);
    // loadSettings() casts this by the key's kind, so a flag's editor has to be the switch itself
    // and not the row around it.
    w.keyRows[key.name].editor = toggle;
    return GTK_WIDGET(row);
}

// Makes a drop-down row for a letter key. The labels are added in the order of view.choices, so
// the selected position is also the index of the letter.
GtkWidget* letterRow(SettingsWindow& w, const SettingKey& key, const KeyView& view,
                     const std::string& help) {
    auto* labels = gtk_string_list_new(nullptr);
    for (const Choice& choice : view.choices)
        gtk_string_list_append(labels, _(choice.label));
    auto* row = ADW_COMBO_ROW(adw_combo_row_new());
    adw_combo_row_set_model(row, G_LIST_MODEL(labels));
    // The row holds its own reference to the list, so the one from its creation is given up.
    g_object_unref(labels);
    g_object_set_data(G_OBJECT(row), "key", const_cast<SettingKey*>(&key));
    g_object_set_data(G_OBJECT(row), "view", const_cast<KeyView*>(&view));
    // Connected after the model is set, so the selection that comes with a new model is not taken
    // for the user's and stored.
    g_signal_connect(row, "notify::selected",
                     G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
                         auto& w = *static_cast<SettingsWindow*>(data);
                         if (w.loading)
                             return;
                         auto* key = static_cast<SettingKey*>(g_object_get_data(object, "key"));
                         auto* view = static_cast<KeyView*>(g_object_get_data(object, "view"));
                         guint at = adw_combo_row_get_selected(ADW_COMBO_ROW(object));
                         // With nothing selected the position is the largest guint, so it is
                         // tested before it is used as an index.
                         if (at >= view->choices.size() ||
                             !store(w, *key, std::string(1, view->choices[at].letter)))
                             loadSettings(w);
                     }),
                     &w);
    describe(GTK_WIDGET(row), help);
    w.keyRows[key.name].editor = GTK_WIDGET(row);
    return GTK_WIDGET(row);
}

// Makes a row with a spin button for a number, running from the key's min to its max in steps of
// 1.
GtkWidget* numberRow(SettingsWindow& w, const SettingKey& key, const std::string& help) {
    auto* row = ADW_ACTION_ROW(adw_action_row_new());
    // The spin button holds only whole numbers in the key's range: nothing else can be typed
    // or stepped to.
    auto* spin = gtk_spin_button_new_with_range(static_cast<double>(key.min),
                                                static_cast<double>(key.max), 1);
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), true);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 0);
    // A typed number outside the range is dropped, not moved to the nearest end.
    gtk_spin_button_set_update_policy(GTK_SPIN_BUTTON(spin), GTK_UPDATE_IF_VALID);
    gtk_widget_set_valign(spin, GTK_ALIGN_CENTER);
    describe(spin, help);
    adw_action_row_add_suffix(row, spin);
    adw_action_row_set_activatable_widget(row, spin);
    g_object_set_data(G_OBJECT(spin), "key", const_cast<SettingKey*>(&key));
    g_signal_connect(spin, "value-changed", G_CALLBACK(+[](GtkSpinButton* spin, gpointer data) {
                         auto& w = *static_cast<SettingsWindow*>(data);
                         if (w.loading)
                             return;
                         auto* key =
                             static_cast<SettingKey*>(g_object_get_data(G_OBJECT(spin), "key"));
                         // Made whole before it becomes text: std::to_string() of the double 7
                         // would give "7.000000".
                         auto value = static_cast<long long>(gtk_spin_button_get_value(spin));
                         if (!store(w, *key, std::to_string(value)))
                             loadSettings(w);
                     }),
                     &w);
    w.keyRows[key.name].editor = spin;
    return GTK_WIDGET(row);
}

// The function as a row of linked buttons, one a choice, the chosen one pressed.
void functionButtons(SettingsWindow& w, const SettingKey& key, const KeyView& view,
                     const std::string& help, AdwPreferencesGroup* box) {
    auto* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(buttons, "linked");
    gtk_box_set_homogeneous(GTK_BOX(buttons), true);
    GtkToggleButton* first = nullptr;
    auto& entry = w.keyRows[key.name];
    // Set here because addGroup() skips its own bookkeeping for this key: there is no row to title
    // or to remember.
    entry.key = &key;
    for (const Choice& choice : view.choices) {
        auto* button = GTK_TOGGLE_BUTTON(gtk_toggle_button_new_with_label(_(choice.label)));
        // Buttons in one group release each other, so pressing one lets the former choice go.
        if (first)
            gtk_toggle_button_set_group(button, first);
        else
            first = button;
        describe(GTK_WIDGET(button), help);
        gtk_widget_set_tooltip_text(GTK_WIDGET(button), help.c_str());
        // The letter itself is kept in the pointer's bits, so there is nothing to free.
        g_object_set_data(G_OBJECT(button), "letter", GINT_TO_POINTER(choice.letter));
        g_signal_connect(button, "toggled", G_CALLBACK(+[](GtkToggleButton* button, gpointer data) {
                             auto& w = *static_cast<SettingsWindow*>(data);
                             // One click emits "toggled" twice, for the button released and for
                             // the one pressed. Just the pressed one stores its letter.
                             if (w.loading || !gtk_toggle_button_get_active(button))
                                 return;
                             char letter = static_cast<char>(
                                 GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "letter")));
                             // The key is named outright, as addGroup() makes these buttons for
                             // Func alone.
                             if (!store(w, *findSettingKey("Func"), std::string(1, letter)))
                                 loadSettings(w);
                         }),
                         &w);
        gtk_box_append(GTK_BOX(buttons), GTK_WIDGET(button));
        // Kept in the order of view.choices, because loadSettings() uses one index for both.
        entry.choices.push_back(button);
    }
    gtk_accessible_update_property(GTK_ACCESSIBLE(buttons), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   _(view.title), -1);
    adw_preferences_group_add(box, buttons);
    entry.editor = buttons;
}

// Checks and stores a table's text as a whole. It runs on Enter, so a half-typed table is not
// refused while the user is still at it.
void applyTable(GtkEntry* entry, SettingsWindow& w) {
    auto* key = static_cast<SettingKey*>(g_object_get_data(G_OBJECT(entry), "key"));
    std::string text = gtk_editable_get_text(GTK_EDITABLE(entry));
    if (store(w, *key, text)) {
        gtk_widget_remove_css_class(GTK_WIDGET(entry), "error");
        gtk_accessible_update_state(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_STATE_INVALID,
                                    GTK_ACCESSIBLE_INVALID_FALSE, -1);
        ++w.loading;
        // Shows the text in the form the check gave back, which is also what was stored.
        gtk_editable_set_text(GTK_EDITABLE(entry), w.keyRows[key->name].shown.c_str());
        --w.loading;
    } else {
        // Kept as typed, marked (for screen readers too), so the user can mend it; the
        // profile is untouched.
        gtk_widget_add_css_class(GTK_WIDGET(entry), "error");
        gtk_accessible_update_state(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_STATE_INVALID,
                                    GTK_ACCESSIBLE_INVALID_TRUE, -1);
    }
}

// A table is edited in an entry and stored when Enter is pressed in it.
GtkWidget* tableRow(SettingsWindow& w, const SettingKey& key, const std::string& help) {
    auto* row = ADW_ACTION_ROW(adw_action_row_new());
    auto* entry = gtk_entry_new();
    gtk_widget_set_valign(entry, GTK_ALIGN_CENTER);
    gtk_widget_set_hexpand(entry, true);
    gtk_editable_set_width_chars(GTK_EDITABLE(entry), 28);
    describe(entry, help);
    adw_action_row_add_suffix(row, entry);
    adw_action_row_set_activatable_widget(row, entry);
    g_object_set_data(G_OBJECT(entry), "key", const_cast<SettingKey*>(&key));
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkEntry* entry, gpointer data) {
                         applyTable(entry, *static_cast<SettingsWindow*>(data));
                     }),
                     &w);
    w.keyRows[key.name].editor = entry;
    return GTK_WIDGET(row);
}

// Asks before resetting. The call returns as soon as the dialog is up, and the work is done later
// in the response handler.
void askReset(SettingsWindow& w) {
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(
        GTK_WINDOW(w.window), _("Reset every setting to its default?"),
        _("The chosen device and other programs' settings are kept. A running server takes "
          "the defaults up at once.")));
    // Pairs of a response's id and its label, ended by null. The underscore marks the letter that
    // works as the shortcut.
    adw_message_dialog_add_responses(dialog, "cancel", _("_Cancel"), "reset", _("_Reset"), nullptr);
    adw_message_dialog_set_response_appearance(dialog, "reset", ADW_RESPONSE_DESTRUCTIVE);
    // Enter cancels, and so does closing the dialog by the line after, so a reset takes a
    // deliberate choice.
    adw_message_dialog_set_default_response(dialog, "cancel");
    adw_message_dialog_set_close_response(dialog, "cancel");
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
                         auto& w = *static_cast<SettingsWindow*>(data);
                         if (std::string_view(response) != "reset")
                             return;
                         if (control::resetSettings())
                             showToast(w, _("Every setting is back to its default."));
                         else
                             showToast(w, _("The profile could not be written."));
                         // Run after either outcome: the editors whose values the reset changed
                         // are set to the defaults, and the rest are left as they are.
                         loadSettings(w);
                     }),
                     &w);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

// Brings the editors up to what the server uses. It reads the record and the stored texts, works
// out each key's value with usedValue(), and sets those editors whose value differs from the one
// shown. When the profile cannot be read, the page stays as it was.
void loadSettings(SettingsWindow& w) {
    std::vector<const SettingKey*> keys;
    for (const SettingKey& key : settingKeys())
        keys.push_back(&key);
    std::vector<std::optional<std::string>> stored;
    ServerSettings record(false);
    // The record and the stored texts from one version of the file; nothing is written.
    if (!host::profile::transact(
            HINI_USERPROFILE,
            [&] {
                // Both are read inside one transaction, so another program's write cannot fall
                // between them. stored runs parallel to keys, and the loop below uses one index
                // for the two.
                record.load();
                control::readSettings(keys, stored);
            },
            false))
        return;
    // Setting an editor emits the same signal as the user's change, and the handlers return while
    // this is nonzero. It is a counter, so raised stretches can nest.
    ++w.loading;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Not every key has an editor at first: the load in buildSettingsPage() runs with just the
        // first group made.
        auto found = w.keyRows.find(keys[i]->name);
        if (found == w.keyRows.end())
            continue;
        SettingsWindow::KeyRow& row = found->second;
        std::string value = usedValue(record, *keys[i], stored[i]);
        if (value == row.shown)
            continue;  // unchanged: an edit under way in this editor is left alone
        // Recorded before the editor is set, so the two agree once this turn of the loop is over.
        row.shown = value;
        switch (keys[i]->kind) {
            case SettingKey::Kind::Flag:
                gtk_switch_set_active(GTK_SWITCH(row.editor), value == "1");
                break;
            case SettingKey::Kind::Letter: {
                // Found for any key that gets here, since editors are made from the views in
                // groups().
                const KeyView* view = viewOf(keys[i]->name);
                // Looks for the value's letter and sets the editor at the same place: 'M' for Func
                // is the third choice, so c is 2 and the third button is pressed. choices holds
                // buttons for Func alone; other letter keys have a combo row.
                for (std::size_t c = 0; c < view->choices.size(); ++c)
                    if (view->choices[c].letter != value[0])
                        continue;
                    else if (!row.choices.empty())
                        gtk_toggle_button_set_active(row.choices[c], true);
                    else
                        adw_combo_row_set_selected(ADW_COMBO_ROW(row.editor), c);
                break;
            }
            case SettingKey::Kind::Number:
                gtk_spin_button_set_value(GTK_SPIN_BUTTON(row.editor), std::stod(value));
                break;
            case SettingKey::Kind::Table:
                // Replaces refused text as well, which is why the error mark and the state for
                // screen readers are cleared with it.
                gtk_editable_set_text(GTK_EDITABLE(row.editor), value.c_str());
                gtk_widget_remove_css_class(row.editor, "error");
                gtk_accessible_update_state(GTK_ACCESSIBLE(row.editor),
                                            GTK_ACCESSIBLE_STATE_INVALID,
                                            GTK_ACCESSIBLE_INVALID_FALSE, -1);
                break;
        }
    }
    // Every way out after the raise passes here; an early return added above would leave the
    // handlers deaf to the user.
    --w.loading;
}

namespace {

// Makes one group of the page and its rows. The view gives the title and the order, while the
// key's own kind decides which editor is made and so what loadSettings() may cast it to.
void addGroup(SettingsWindow& w, const Group& group) {
    auto* box = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
    adw_preferences_group_set_title(box, _(group.title));
    // gettext is not given a null text; such a group just has no description.
    if (group.description)
        adw_preferences_group_set_description(box, _(group.description));
    for (const KeyView& view : group.keys) {
        // Used without a test, so a key named in groups() has to be one that findSettingKey()
        // knows.
        const SettingKey* key = findSettingKey(view.key);
        std::string help = helpText(*key);
        const char* title = _(view.title);
        GtkWidget* row = nullptr;
        switch (key->kind) {
            case SettingKey::Kind::Flag:
                row = flagRow(w, *key, help);
                break;
            case SettingKey::Kind::Letter:
                if (std::string_view(key->name) == "Func") {
                    // The main choice: all of them in sight.
                    functionButtons(w, *key, view, help, box);
                    // The buttons were added to the group already and are not a row, so the
                    // titling and bookkeeping below do not apply to them.
                    continue;
                }
                row = letterRow(w, *key, view, help);
                break;
            case SettingKey::Kind::Number:
                row = numberRow(w, *key, help);
                break;
            case SettingKey::Kind::Table:
                row = tableRow(w, *key, help);
                break;
        }
        // A combo row is an action row too, so the casts here hold for all four kinds of row.
        adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title);
        adw_action_row_set_subtitle(ADW_ACTION_ROW(row), help.c_str());
        adw_action_row_set_subtitle_lines(ADW_ACTION_ROW(row), 0);
        // The editor was entered by the function that made the row; the key and the row complete
        // the entry.
        w.keyRows[key->name].key = key;
        w.keyRows[key->name].row = row;
        adw_preferences_group_add(box, row);
    }
    adw_preferences_page_add(w.settingsPage, box);
}

// The groups the window opens on (the function); the others follow once it is on the screen.
constexpr std::size_t kFirstGroups = 1;

}  // namespace

// Makes the page with its first group, so that the window can appear early. finishSettingsPage()
// adds the rest to the same w and should run once, as it appends whatever is already there.
AdwPreferencesPage* buildSettingsPage(SettingsWindow& w) {
    w.settingsPage = ADW_PREFERENCES_PAGE(adw_preferences_page_new());
    adw_preferences_page_set_title(w.settingsPage, _("Settings"));
    adw_preferences_page_set_icon_name(w.settingsPage, "preferences-system-symbolic");
    for (std::size_t i = 0; i < kFirstGroups; ++i)
        addGroup(w, groups()[i]);
    // After the group is made, because loading fills just the editors that exist.
    loadSettings(w);
    return w.settingsPage;
}

void finishSettingsPage(SettingsWindow& w) {
    // Starts where buildSettingsPage() stopped, so no group is added twice.
    for (std::size_t i = kFirstGroups; i < groups().size(); ++i)
        addGroup(w, groups()[i]);
    auto* resetGroup = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
    auto* reset = gtk_button_new_with_label(_("Reset to Defaults…"));
    gtk_widget_set_halign(reset, GTK_ALIGN_CENTER);
    gtk_widget_add_css_class(reset, "pill");
    gtk_accessible_update_property(GTK_ACCESSIBLE(reset), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   _("Asks first, then sets every setting to its default"), -1);
    g_signal_connect_swapped(reset, "clicked", G_CALLBACK(+[](SettingsWindow* w) { askReset(*w); }),
                             &w);
    adw_preferences_group_add(resetGroup, reset);
    adw_preferences_page_add(w.settingsPage, resetGroup);
    // Fills the editors made above. The function's buttons already show their value and are not
    // touched unless it changed in the meantime.
    loadSettings(w);
}
