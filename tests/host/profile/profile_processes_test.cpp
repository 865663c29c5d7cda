// Several processes on one profile file, writers that die mid-write, and writes that fail.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/profile.h"
#include "tests/support/temp_profile.h"

namespace {

using testing_support::TempProfile;

// Runs `body` in a child process; its result is the child's exit status.
pid_t runChild(const std::function<bool()>& body) {
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body() ? 0 : 1);
    return pid;
}

int exitStatusOf(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string valueOf(PCSZ app, PCSZ key) {
    ULONG size = 0;
    if (!PrfQueryProfileSize(HINI_USERPROFILE, app, key, &size))
        return "<missing>";
    std::string value(size, '\0');
    PrfQueryProfileData(HINI_USERPROFILE, app, key, value.data(), &size);
    value.resize(size ? size - 1 : 0);
    return value;
}

std::vector<std::string> temporariesBeside(const TempProfile& profile) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(profile.dir().path()))
        if (entry.path().filename().string().starts_with("profile.ini.tmp."))
            found.push_back(entry.path().string());
    return found;
}

TEST(ProfileProcesses, TwoWritersOfDifferentKeysLoseNothing) {
    TempProfile profile;
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "S"));
    constexpr int kWrites = 250;

    // Both children wait for the pipe to close so that their writes overlap.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    auto writer = [&](std::string prefix) {
        return runChild([&, prefix] {
            ::close(start[1]);
            char c;
            (void)::read(start[0], &c, 1);
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                std::string key = prefix + std::to_string(i);
                ok = PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", key.c_str(),
                                           (key + " value").c_str()) &&
                     ok;
            }
            return ok;
        });
    };
    pid_t a = writer("a");
    pid_t b = writer("b");
    ::close(start[0]);
    ::close(start[1]);
    EXPECT_EQ(exitStatusOf(a), 0);
    EXPECT_EQ(exitStatusOf(b), 0);

    int lost = 0;
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < kWrites; ++i) {
            std::string key = prefix + std::to_string(i);
            lost += valueOf("Ambidex", key.c_str()) != key + " value";
        }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(valueOf("Ambidex", "Func"), "S");
}

TEST(ProfileProcesses, AWriterKilledMidWriteLeavesTheOldOrTheNewFile) {
    TempProfile profile;
    const std::string small(200'000, 'a');
    const std::string large(300'000, 'b');
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Other", "Keep", "1"));
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Big", large.c_str()));
    const std::string withLarge = profile.text();
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Big", small.c_str()));
    const std::string withSmall = profile.text();

    std::minstd_rand random(7);
    int leftBehind = 0;
    for (int round = 0; round < 50; ++round) {
        pid_t pid = runChild([&] {
            for (;;) {
                PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Big", large.c_str());
                PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Big", small.c_str());
            }
            return true;
        });
        // Readers meanwhile see one whole value or the other.
        auto until =
            std::chrono::steady_clock::now() + std::chrono::microseconds(1000 + random() % 15000);
        while (std::chrono::steady_clock::now() < until) {
            ULONG size = 0;
            ASSERT_TRUE(PrfQueryProfileSize(HINI_USERPROFILE, "Ambidex", "Big", &size));
            ASSERT_TRUE(size == small.size() + 1 || size == large.size() + 1) << size;
        }
        ::kill(pid, SIGKILL);
        ASSERT_EQ(exitStatusOf(pid), 128 + SIGKILL);

        std::string text = profile.text();
        ASSERT_TRUE(text == withSmall || text == withLarge)
            << "round " << round << ": broken file of " << text.size() << " bytes";
        leftBehind += !temporariesBeside(profile).empty();
    }
    RecordProperty("rounds_killed_mid_write", leftBehind);

    // The dead writers' lock went with them, and the next write clears their leftovers.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "After", "1"));
    EXPECT_TRUE(temporariesBeside(profile).empty());
    EXPECT_EQ(valueOf("Other", "Keep"), "1");
}

// A write that cannot be made says so in one line, returns FALSE, and the old file stays.
TEST(ProfileProcesses, AFailedWriteReportsAndKeepsTheOldFile) {
    struct Case {
        const char* label;
        std::function<void(const TempProfile&)> inChild;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"read-only folder",
         [](const TempProfile& profile) {
             // root writes anywhere, so a root test run drops to an unprivileged user, who
             // owns the file and its read-only folder
             if (::geteuid() == 0) {
                 if (::chown(profile.dir().path().c_str(), 65534, 65534) != 0 ||
                     ::chown(profile.path().c_str(), 65534, 65534) != 0)
                     ::_exit(2);
                 ::chmod(profile.dir().path().c_str(), 0555);
                 if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                     ::_exit(2);
             } else {
                 ::chmod(profile.dir().path().c_str(), 0555);
             }
         },
         "Permission denied"},
        {"full disk",
         [](const TempProfile&) {
             ::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{4096, 4096};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         "File too large"},
    };
    for (const Case& c : cases) {
        TempProfile profile;
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "M"));
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Other", "Key", "kept"));
        const std::string before = profile.text();

        const std::string big(10'000, 'x');
        EXPECT_EXIT(
            {
                c.inChild(profile);
                bool failed =
                    !PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", big.c_str());
                ::_exit(failed ? 0 : 1);
            },
            testing::ExitedWithCode(0),
            std::string("^Ambidex: cannot write profile ") + profile.path() + ": " + c.reason +
                "\n$")
            << c.label;
        ::chmod(profile.dir().path().c_str(), 0700);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(profile.dir().path().c_str(), 0, 0), 0);
            ASSERT_EQ(::chown(profile.path().c_str(), 0, 0), 0);
        }
        EXPECT_EQ(profile.text(), before) << c.label;
        EXPECT_TRUE(temporariesBeside(profile).empty()) << c.label;
        EXPECT_EQ(valueOf("Ambidex", "Func"), "M") << c.label;
    }
}

TEST(ProfileProcesses, AProfileThatCannotBeReadIsNeverOverwritten) {
    TempProfile profile;
    std::filesystem::create_directory(profile.path());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "M"));
    EXPECT_EQ(valueOf("Ambidex", "Func"), "<missing>");
    EXPECT_EQ(valueOf("Ambidex", "Pace"), "<missing>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Ambidex: cannot write profile " + profile.path() +
                  ": it is a folder, not a regular file\n" + "Ambidex: cannot read profile " +
                  profile.path() + ": it is a folder, not a regular file\n");
    EXPECT_TRUE(std::filesystem::is_directory(profile.path()));
}

// Another program that saves the profile without our lock, as text editors and crudini do:
// it reads the file, changes its own section and writes the whole file back, either in place
// (truncate, a pause of gapMs, then the text) or by renaming a new file over it. Writes of
// ours that read the file before such a save and renamed their copy over it after used to
// lose that save (in place, everything between the truncation and the write).
//
// One loss no writer that replaces the file can prevent, short of a lock the other program
// takes too: an open in place that finds the old file by its name just before our rename and
// takes hold of it only after our last look at it. Its text goes into a file that no longer
// has the name. That save's open returns a file that is no longer the profile, which the
// other program sees; it exits with 4 when its last save was such a one, and the round is
// not held against us. Every save whose file was the profile once its open returned must last.
constexpr int kLastOpenedADisplacedFile = 4;

void foreignSaves(const std::string& path, int round, int saves, int gapMs, bool rename) {
    bool lastDisplaced = false;
    for (int save = 0; save < saves; ++save) {
        std::string text;
        if (FILE* in = std::fopen(path.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
                text.append(buffer, n);
            std::fclose(in);
        }
        // Ours, whatever it holds; theirs at its new value.
        std::string ours = text.substr(0, text.find("[Other]"));
        std::string out =
            ours + "[Other]\nKeep=" + std::to_string(round) + "-" + std::to_string(save) + "\n";
        std::string file = rename ? path + ".editor" : path;
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            ::_exit(3);
        if (!rename) {
            struct stat opened {};
            struct stat named {};
            lastDisplaced = ::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0 ||
                            opened.st_ino != named.st_ino;
        }
        if (gapMs)
            ::usleep(static_cast<useconds_t>(gapMs) * 1000);
        if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
            ::_exit(3);
        if (rename)
            ::fsync(fd);
        ::close(fd);
        if (rename && std::rename(file.c_str(), path.c_str()) != 0)
            ::_exit(3);
        ::usleep(500);
    }
    if (lastDisplaced)
        ::_exit(kLastOpenedADisplacedFile);
}

TEST(ProfileProcesses, AnotherProgramsSavesSurviveOurRacingWrites) {
    struct Case {
        const char* what;
        int gapMs;
        bool rename;
    };
    const Case cases[] = {{"in place, no gap", 0, false},
                          {"in place, 2 ms between truncation and text", 2, false},
                          {"renamed over", 0, true}};
    constexpr int kRounds = 20;
    constexpr int kSaves = 8;
    int unseeable = 0;
    for (const Case& c : cases) {
        TempProfile profile;
        int lost = 0;
        for (int round = 0; round < kRounds; ++round) {
            ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "S"));
            pid_t editor = runChild([&] {
                foreignSaves(profile.path(), round, kSaves, c.gapMs, c.rename);
                return true;
            });
            // Our writes, plain and in transactions, until the editor is done.
            int status = 0;
            for (int i = 0; ::waitpid(editor, &status, WNOHANG) == 0; ++i) {
                if (i % 2)
                    PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Pace",
                                          std::to_string(i).c_str());
                else
                    host::profile::transact(HINI_USERPROFILE, [&] {
                        PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Speed",
                                              std::to_string(i).c_str());
                    });
            }
            ASSERT_TRUE(WIFEXITED(status)) << c.what;
            if (WEXITSTATUS(status) == kLastOpenedADisplacedFile) {
                ++unseeable;
                continue;
            }
            ASSERT_EQ(WEXITSTATUS(status), 0) << c.what;
            lost += valueOf("Other", "Keep") !=
                    std::to_string(round) + "-" + std::to_string(kSaves - 1);
        }
        EXPECT_EQ(lost, 0) << c.what << ": rounds of " << kRounds << " whose last save was lost";
    }
    RecordProperty("rounds_whose_last_save_opened_a_replaced_file", unseeable);
}

// Whether the file system grants read leases, through which a file held open for writing
// shows.
bool leasesGranted(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    bool granted = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (granted)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    return granted;
}

// A program in the middle of a save in place when a write of ours comes: it has emptied the
// file, or holds it open for writing, and its text follows 50 ms later. Ours waits for it and
// is made from its save; writes that replaced the file it held lost that save with the file.
TEST(ProfileProcesses, AWriteWaitsForAProgramSavingInPlace) {
    struct Case {
        const char* what;
        int openFlags;
    };
    const Case cases[] = {{"emptied", O_WRONLY | O_TRUNC}, {"held open for writing", O_WRONLY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempProfile profile;
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "S"));
        if (!(c.openFlags & O_TRUNC) && !leasesGranted(profile.path()))
            GTEST_SKIP() << "this file system grants no leases: a file held open is not seen";
        const std::string theirs = profile.text() + "[Other]\nKeep=theirs\n";
        int opened[2];
        ASSERT_EQ(::pipe(opened), 0);
        pid_t other = runChild([&] {
            int fd = ::open(profile.path().c_str(), c.openFlags);
            if (fd < 0)
                return false;
            ::close(opened[0]);
            ::close(opened[1]);
            ::usleep(50'000);
            return ::ftruncate(fd, 0) == 0 &&
                   ::write(fd, theirs.data(), theirs.size()) ==
                       static_cast<ssize_t>(theirs.size()) &&
                   ::close(fd) == 0;
        });
        ::close(opened[1]);
        char none;
        ASSERT_EQ(::read(opened[0], &none, 1), 0);  // closed once the file is open
        ::close(opened[0]);
        EXPECT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Pace", "7"));
        EXPECT_EQ(exitStatusOf(other), 0);
        EXPECT_EQ(valueOf("Other", "Keep"), "theirs");
        EXPECT_EQ(valueOf("Ambidex", "Pace"), "7");
        EXPECT_EQ(valueOf("Ambidex", "Func"), "S");
    }
}

// A profile path that leads somewhere not the user's own is never written: run as root (sudo
// keeps the user's profile path) a server wrote its section into /etc/shadow through a link
// the user planted, changed the file's group and left a lock file beside it; and a link to
// another user's file replaced it with one of the writer's. Each case gives the path, the
// reason, writes nothing and leaves no lock file.
TEST(ProfileProcesses, LinksAndFilesOfAnotherUserAreRefusedWithTheirPath) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files and links of another user";
    constexpr uid_t kOther = 65534;
    struct Case {
        const char* what;
        bool linkIsTheirs;    // the profile is a link owned by the other user
        bool targetIsTheirs;  // the file at the end belongs to the other user
        bool link;            // the profile is a link at all
        const char* refused;  // what the message names
    };
    const Case cases[] = {
        {"a user's link into a system file", true, false, true, "the link "},
        {"our link to another user's file", false, true, true, "belongs to another user"},
        {"another user's profile itself", false, true, false, "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempProfile profile;
        const std::string system = profile.dir().file("system");
        const std::string original = "root:!:19000:0:99999:7:::\n";
        {
            FILE* f = std::fopen(system.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(original.c_str(), f);
            std::fclose(f);
        }
        ASSERT_EQ(::chmod(system.c_str(), 0640), 0);
        if (c.targetIsTheirs) {
            ASSERT_EQ(::chown(system.c_str(), kOther, kOther), 0);
        }
        std::filesystem::remove(profile.path());
        if (c.link) {
            ASSERT_EQ(::symlink(system.c_str(), profile.path().c_str()), 0);
            if (c.linkIsTheirs) {
                ASSERT_EQ(::lchown(profile.path().c_str(), kOther, kOther), 0);
            }
        } else {
            std::filesystem::rename(system, profile.path());
        }
        const std::string written = c.link ? system : profile.path();
        struct stat before {};
        ASSERT_EQ(::stat(written.c_str(), &before), 0);

        testing::internal::CaptureStderr();
        EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "Ambidex", "Func", "M"));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("cannot write profile " + profile.path()), std::string::npos) << said;
        EXPECT_NE(said.find(c.refused), std::string::npos) << said;

        struct stat after {};
        ASSERT_EQ(::stat(written.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        std::string text;
        if (FILE* f = std::fopen(written.c_str(), "r")) {
            char buffer[256];
            text.resize(std::fread(buffer, 1, sizeof buffer, f));
            std::copy(buffer, buffer + text.size(), text.begin());
            std::fclose(f);
        }
        EXPECT_EQ(text, original);
        EXPECT_FALSE(std::filesystem::exists(written + ".lock")) << "no lock beside their file";
    }
}

}  // namespace
