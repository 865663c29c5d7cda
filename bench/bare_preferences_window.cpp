// The start-time peer of the settings window: a libadwaita preferences window with one page,
// one group and one row, which prints the moment of its first frame as the settings window
// does with AMBIDEX_SETTINGS_FRAME_CLOCK. What the toolkit costs before anything of ours.
#include <adwaita.h>
#include <time.h>

#include <cstdio>

namespace {

void onFirstFrame(GdkFrameClock* clock, gpointer) {
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(onFirstFrame), nullptr);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("first-frame %lld\n",
                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
}

void activate(GtkApplication* app, gpointer) {
    GtkWidget* window = adw_preferences_window_new();
    gtk_window_set_application(GTK_WINDOW(window), app);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 720);
    auto* page = ADW_PREFERENCES_PAGE(adw_preferences_page_new());
    auto* group = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
    GtkWidget* row = adw_action_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), "Row");
    adw_preferences_group_add(group, row);
    adw_preferences_page_add(page, group);
    adw_preferences_window_add(ADW_PREFERENCES_WINDOW(window), page);
    g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                         g_signal_connect(gtk_widget_get_frame_clock(widget), "after-paint",
                                          G_CALLBACK(onFirstFrame), nullptr);
                     }),
                     nullptr);
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
    AdwApplication* app = adw_application_new("org.ambidex.BenchPeer", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
