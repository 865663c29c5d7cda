// Loading the settings from a large shared profile (big sections of other programs around
// ours): what a start-up or "-q" pays. Ours reads and parses the file once for the whole
// load. The peer is GLib's key file, the usual library for this format, loading the same
// file and answering the same keys. The per-query parse ours replaced is kept beside them
// for reading only (ProfileLoadPerQueryParse), not as a peer: it is our own old algorithm.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "host/profile.h"
#include "host/profile/ini_file.h"
#include "host/profile/profile_file.h"
#include "startup/settings/server_settings.h"

// After the host headers: it defines TRUE and FALSE as macros.
#include <glib.h>

namespace {

// A profile of about `megabytes` MB: foreign sections before and after a complete Ambidex
// section, 48-byte lines.
std::string makeProfile(int megabytes) {
    char name[] = "/tmp/ambidex-bench-XXXXXX";
    std::string folder = ::mkdtemp(name);
    std::string path = folder + "/profile-" + std::to_string(megabytes) + ".ini";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
    std::size_t written = 0;
    auto foreign = [&](int from, std::size_t upTo) {
        for (int s = from; written < upTo; ++s) {
            std::string header = "[Shared.Program" + std::to_string(s) + "]\n";
            out << header;
            written += header.size();
            for (int k = 0; k < 1000 && written < upTo; ++k) {
                char line[64];
                int n = std::snprintf(line, sizeof line, "Key%06d=value %08d of someone else\n", k,
                                      s * 1000 + k);
                out.write(line, n);
                written += static_cast<std::size_t>(n);
            }
        }
    };
    foreign(0, target / 2);
    out << "[Ambidex]\nTwoEnabled=1\nSource=N\nFunc=S\nScrollSens=100\nPageSens=5\n"
           "ScrollInv=0\nMagAbove=0\nMoveRaise=1\nPtsOn=1\nPtsDrag=0\nPtsPR=0\nPtsLeft=L\n"
           "Speed=0\nTouch=0\nPace=7\nUseVLScroll=0\nNS_VALUE6=19 2F 4F 72 9E\n"
           "NS_SNSTVTY=80 90 A0 B0 C0 CF DF EF FF\nNS_THR=0B 0B 0A 0A 09 08 08 07 07\n"
           "NS_UTHR=0B 0B 0A 0A 09 08 08 07 07\nNS_MINDRAG=20 1A 13 0E 0A 08 07 06 05\n"
           "NS_ZTC=20 26 2C 32 38 40 46 4C 52\nNS_JKCUR=5F 69 73 7D 87 91 9B A5 AF\n";
    foreign(1000000, target);
    return path;
}

// A new version of the file as far as any cache can tell, as in a new process: a new
// modification time, old enough to be trusted.
void touch(const std::string& path) {
    static long step = 0;
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600 + ++step;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Shows the size and removes the file and, once empty, its folder.
void report(benchmark::State& state, const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    state.counters["profile_MB"] = static_cast<double>(st.st_size) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * st.st_size);
    ::unlink(path.c_str());
    ::unlink((path + ".lock").c_str());
    ::rmdir(path.substr(0, path.rfind('/')).c_str());
}

void ProfileLoad_Ours(benchmark::State& state) {
    std::string path = makeProfile(static_cast<int>(state.range(0)));
    ::setenv("AMBIDEX_PROFILE", path.c_str(), 1);
    for (auto _ : state) {
        touch(path);
        ServerSettings settings(false);
        settings.loadStickTables();
        settings.load();
        benchmark::DoNotOptimize(settings.Func.load());
    }
    report(state, path);
}

// The keys one load asks for. loadStickTables: 1 + 7 queries; load: 3 + 16 queries (three
// keys twice); control panel 3.
const char* const kKeys[] = {"NS_JKCUR",      "NS_VALUE6",   "NS_SNSTVTY",  "NS_THR",
                             "NS_UTHR",       "NS_MINDRAG",  "NS_ZTC",      "NS_JKCUR",
                             "TwoEnabled",    "TwoEnabled",  "Source",      "Func",
                             "ScrollSens",    "PageSens",    "ScrollInv",   "MagAbove",
                             "MoveRaise",     "PtsOn",       "PtsOn",       "PtsDrag",
                             "PtsPR",         "PtsLeft",     "Speed",       "Touch",
                             "Touch",         "Pace",        "UseVLScroll", "MouseScrollingSpeed",
                             "MousePagekeys", "MouseTabkeys"};

void ProfileLoad_Peer(benchmark::State& state) {
    std::string path = makeProfile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        GKeyFile* file = g_key_file_new();
        GError* error = nullptr;
        if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &error)) {
            state.SkipWithError(error ? error->message : "GKeyFile could not load the file");
            g_clear_error(&error);
            g_key_file_free(file);
            break;
        }
        for (const char* key : kKeys) {
            gchar* value = g_key_file_get_value(file, "Ambidex", key, nullptr);
            benchmark::DoNotOptimize(value);
            g_free(value);
        }
        g_key_file_free(file);
    }
    report(state, path);
}

// History: each key answered by reading and parsing the file again, as before.
void ProfileLoadPerQueryParse(benchmark::State& state) {
    std::string path = makeProfile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const char* key : kKeys) {
            auto read = host::profile::readProfileFile(path);
            auto file = host::ini::IniFile::parse(read.text);
            benchmark::DoNotOptimize(file.find("Ambidex", key));
        }
    }
    report(state, path);
}

BENCHMARK(ProfileLoad_Ours)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ProfileLoad_Peer)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ProfileLoadPerQueryParse)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
