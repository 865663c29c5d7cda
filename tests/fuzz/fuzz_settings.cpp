// The settings parser: any profile text loads into a record of valid settings without a
// crash or undefined behaviour, and what is saved from it loads back as the same record.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/host_config.h"
#include "startup/settings/server_settings.h"

namespace {

// The process id keeps fuzzers running side by side off each other's profile; the memory-backed
// folder is preferred when writable.
std::string profilePath() {
    const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/ambidex-fuzz-settings-" + std::to_string(::getpid()) + ".ini";
}

struct Fields {
    // One slot for each member listed in fieldsOf. A shorter list there still compiles and leaves
    // zeros that compare equal, so a setting missing from it goes unchecked.
    long values[13];
    bool operator==(const Fields&) const = default;
};

Fields fieldsOf(const ServerSettings& s) {
    return {{s.Source, s.Func, s.TwoEnabled, s.ScrollSens, s.PageSens, s.ScrollInv, s.MagAbove,
             s.MoveRaise, s.Speed, s.Touch, s.Pace, s.UseVLScroll, s.PtsLeft}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    // Runs on the first input only, so the environment names the profile before any ServerSettings
    // is built.
    static const std::string path = [] {
        host::setHostConfig({});
        std::string p = profilePath();
        ::setenv("AMBIDEX_PROFILE", p.c_str(), 1);
        // atexit takes a plain function, which cannot capture p, so the path is worked out again.
        std::atexit([] { ::unlink(profilePath().c_str()); });
        return p;
    }();
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // load below.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    ServerSettings loaded(true);
    if (loaded.Source < 1 || loaded.Source > 6 || loaded.Func < 1 || loaded.Func > 4)
        std::abort();
    // Negative and huge indexes are asked for on purpose; the values are dropped, as only a crash
    // or sanitizer report counts.
    for (int table = 0; table < 7; ++table)
        for (LONG index : {-1L, 0L, 8L, 255L, 1L << 20})
            (void)loaded.stickTableValue(table, index);
    (void)loaded.stickSpeedLevel();
    (void)loaded.effectiveSource();

    loaded.save();
    ServerSettings again(true);
    // Compared with the loaded record, not the input text, so a value replaced while loading is no
    // failure.
    if (!(fieldsOf(again) == fieldsOf(loaded)))
        std::abort();
    return 0;
}
