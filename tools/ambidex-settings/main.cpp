// ambidex-settings: the Ambidex settings, the second device and the server in a window.
#include <locale.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/ambidex-settings/i18n.h"
#include "tools/ambidex-settings/settings_window.h"

namespace {

SettingsWindow state;

// With AMBIDEX_SETTINGS_FRAME_CLOCK set, the moments of the first frame and of the window's
// completion are printed on standard output ("first-frame NS", "complete NS", CLOCK_MONOTONIC
// nanoseconds), so a caller can time the start.
void reportMoment(const char* what) {
    if (!std::getenv("AMBIDEX_SETTINGS_FRAME_CLOCK"))
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%s %lld\n", what, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
}

// Once the first frame is drawn the rest of the window is built.
void onFirstFrame(GdkFrameClock* clock, gpointer) {
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(onFirstFrame), nullptr);
    reportMoment("first-frame");
    g_idle_add(
        [](gpointer) -> gboolean {
            finishSettingsWindow(state);
            reportMoment("complete");
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

void onMap(GtkWidget* widget, gpointer) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(onMap), nullptr);
    g_signal_connect(gtk_widget_get_frame_clock(widget), "after-paint", G_CALLBACK(onFirstFrame),
                     nullptr);
}

void activate(GtkApplication* app, gpointer) {
    if (state.window) {
        gtk_window_present(GTK_WINDOW(state.window));
        return;
    }
    buildSettingsWindow(ADW_APPLICATION(app), state);
    g_signal_connect(state.window, "map", G_CALLBACK(onMap), nullptr);
    gtk_window_present(GTK_WINDOW(state.window));
}

}  // namespace

int main(int argc, char** argv) {
    setlocale(LC_ALL, "");
    // The translations installed beside this program (bin/ next to share/locale/), wherever
    // its prefix is.
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::string locales =
        ec ? "/usr/share/locale" : (self.parent_path().parent_path() / "share/locale").string();
    bindtextdomain(kTextDomain, locales.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    textdomain(kTextDomain);
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ambidex-settings %s\n", AMBIDEX_VERSION);
        return 0;
    }
    // One window a user: a second start brings the first to the front.
    AdwApplication* app = adw_application_new("org.ambidex.Settings", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
