// The instance layer's pieces: the private runtime directory, the shared area that reads as
// zero when no other instance lives, unique process tags and the post socket's peer check.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "host/instance.h"
#include "host/instance/post_socket.h"
#include "host/instance/process_tag.h"
#include "host/instance/runtime_dir.h"
#include "host/instance/shared_area.h"
#include "host/win/window_internal.h"
#include "host/window.h"
#include "tests/support/temp_dir.h"

using namespace host::instance;
using testing_support::TempDir;

namespace {

// Tests the parts an instance is built from, each alone in a temporary directory, and then a
// process that has gone through start(). The directory holds the files by which processes find
// each other: the shared area, the tag files and the sockets named after tags. Where a second
// process is needed the test forks, and the child reports through its exit status or a pipe and
// ends without running the parent's test code. Environment variables and the result of start()
// belong to the whole process, so AMBIDEX_RUNTIME_DIR has to be set before start() is called.
constexpr uid_t kNobody = 65534;

// Uses lstat, so a symbolic link is reported itself and not followed. The mask keeps the nine
// permission bits and drops the file type and the sticky bit.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// The index counts ULONGs, not bytes. The load is atomic because another instance may write the
// same memory at the same time.
ULONG word(const SharedArea& area, int index) {
    return std::atomic_ref<ULONG>(static_cast<ULONG*>(area.data())[index]).load();
}

// The counterpart of word(): an atomic store that the other instances sharing the area can see.
void setWord(SharedArea& area, int index, ULONG value) {
    std::atomic_ref<ULONG>(static_cast<ULONG*>(area.data())[index]).store(value);
}

}  // namespace

TEST(RuntimeDir, PathComesFromOwnVariableThenXdgThenUid) {
    std::string byUid = "/tmp/ambidex-" + std::to_string(::geteuid());
    // A null pointer means the variable is unset, and an empty own value counts the same. The own
    // path is used as it stands, while the XDG path gets a subdirectory.
    struct Case {
        const char* own;
        const char* xdg;
        std::string expected;
    } cases[] = {
        {"/r/own", "/run/user/5", "/r/own"},
        {nullptr, "/run/user/5", "/run/user/5/ambidex"},
        {"", "/run/user/5", "/run/user/5/ambidex"},
        {nullptr, "relative/dir", byUid},  // a relative XDG_RUNTIME_DIR is invalid
        {nullptr, nullptr, byUid},
    };
    for (const Case& c : cases) {
        // Unsetting matters as much as setting: otherwise a value from the row before, or from the
        // caller's environment, would decide the result.
        c.own ? ::setenv("AMBIDEX_RUNTIME_DIR", c.own, 1) : ::unsetenv("AMBIDEX_RUNTIME_DIR");
        c.xdg ? ::setenv("XDG_RUNTIME_DIR", c.xdg, 1) : ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(runtimeDirPath(), c.expected);
    }
}

TEST(RuntimeDir, MissingDirectoryIsCreatedPrivate) {
    TempDir tmp;
    // Only the last component is missing here. A path whose parent is missing too is refused in
    // the next test.
    RuntimeDir dir = openRuntimeDir(tmp.file("run"));
    ASSERT_TRUE(dir.ok) << dir.error;
    EXPECT_EQ(modeOf(tmp.file("run")), 0700u);
    EXPECT_TRUE(openRuntimeDir(tmp.file("run")).ok);  // and accepted when it exists
}

TEST(RuntimeDir, UnsafeDirectoriesAreRefusedWithAReason) {
    // mkdir filters its mode through the umask, so chmod follows wherever a directory must be open
    // to others.
    TempDir tmp;
    ::mkdir(tmp.file("group").c_str(), 0700);
    ::chmod(tmp.file("group").c_str(), 0750);
    ::mkdir(tmp.file("world").c_str(), 0700);
    ::chmod(tmp.file("world").c_str(), 0703);
    ::mkdir(tmp.file("good").c_str(), 0700);
    // The target is private and would pass by itself, so the link is refused for being a link.
    ASSERT_EQ(::symlink(tmp.file("good").c_str(), tmp.file("link").c_str()), 0);
    std::ofstream(tmp.file("file")) << "x";
    ::mkdir(tmp.file("sticky").c_str(), 0700);
    ::chmod(tmp.file("sticky").c_str(), 01777);
    ASSERT_EQ(::mkfifo(tmp.file("fifo").c_str(), 0600), 0);
    // The reasons are fragments searched for in the message. The sticky row expects all four octal
    // digits and shows that the sticky bit does not excuse a directory open to others.
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {tmp.file("group"), "open to other users (mode 0750"},
        {tmp.file("world"), "open to other users (mode 0703"},
        {tmp.file("sticky"), "open to other users (mode 1777"},
        {tmp.file("link"), "is a symbolic link, not a directory"},
        {tmp.file("file"), "is a regular file, not a directory"},
        {tmp.file("fifo"), "is a FIFO, not a directory"},
        {tmp.file("missing/deeper"), "cannot create"},
        // Relative to whichever folder the program was started in: two shells, two servers.
        {"relative/run", "is not an absolute path"},
    };
    for (const Case& c : cases) {
        RuntimeDir dir = openRuntimeDir(c.path);
        EXPECT_FALSE(dir.ok) << c.path;
        EXPECT_NE(dir.error.find(c.reason), std::string::npos) << dir.error;
    }
}

TEST(RuntimeDir, DirectoryOfAnotherUserIsRefused) {
    // Only a privileged process can give a directory away with chown, so other users skip the
    // test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a directory to another user";
    TempDir tmp;
    ::mkdir(tmp.file("theirs").c_str(), 0700);
    // The mode stays 0700, which leaves the owner as the only ground for refusal.
    ASSERT_EQ(::chown(tmp.file("theirs").c_str(), kNobody, kNobody), 0);
    RuntimeDir dir = openRuntimeDir(tmp.file("theirs"));
    EXPECT_FALSE(dir.ok);
    // The number in this text is the value of kNobody and has to change with it.
    EXPECT_NE(dir.error.find("belongs to another user (uid 65534)"), std::string::npos)
        << dir.error;
}

TEST(SharedArea, LoneStarterZeroesLeftoversAndLaterInstancesShareIt) {
    TempDir tmp;
    std::string file = tmp.file("area-sim");
    {
        // The filler is not zero, so zeros read later must come from open() clearing the file.
        std::ofstream out(file, std::ios::binary);  // what a killed instance left behind
        std::vector<char> junk(48, '\x5A');
        out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    std::string error;
    SharedArea first;
    ASSERT_TRUE(first.open(file, error)) << error;
    EXPECT_TRUE(first.zeroedAtOpen());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(word(first, i), 0u) << i;
    // The stream created the file with whatever mode the umask allowed, so open() has to narrow an
    // existing file too.
    EXPECT_EQ(modeOf(file), 0600u);

    setWord(first, 0, 0x00500007);
    setWord(first, 1, 1);
    SharedArea second;  // an instance that joins while the first lives
    // Two objects in one process count as two instances, so living users must be told apart by
    // each open, not by process.
    ASSERT_TRUE(second.open(file, error)) << error;
    EXPECT_FALSE(second.zeroedAtOpen());
    EXPECT_EQ(word(second, 0), 0x00500007u);
    setWord(second, 1, 2);
    EXPECT_EQ(word(first, 1), 2u);  // one memory, not two copies

    // The instance that cleared the area may leave first. What matters is whether anyone still has
    // it open, not who created it.
    first.close();
    SharedArea third;  // the second still lives: nothing is cleared
    ASSERT_TRUE(third.open(file, error)) << error;
    EXPECT_EQ(word(third, 1), 2u);
    second.close();
    third.close();

    SharedArea fresh;  // everyone has gone
    ASSERT_TRUE(fresh.open(file, error)) << error;
    EXPECT_TRUE(fresh.zeroedAtOpen());
    EXPECT_EQ(word(fresh, 0), 0u);
    EXPECT_EQ(word(fresh, 1), 0u);
}

TEST(SharedArea, AreaOfAnInstanceThatWasKilledReadsZero) {
    TempDir tmp;
    std::string file = tmp.file("area-sim");
    pid_t child = ::fork();
    if (child == 0) {
        SharedArea area;
        std::string error;
        if (!area.open(file, error))
            ::_exit(1);
        // The child kills itself right after this store, so no destructor or close() runs and the
        // value stays behind in the file.
        setWord(area, 0, 0x12345678);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    // Waiting also makes sure the child is gone before the parent opens the area. While it lived,
    // the parent would join it and read 0x12345678.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that could not open the area exits with 1 instead of dying by the signal, and is
    // caught here.
    ASSERT_TRUE(WIFSIGNALED(status));
    SharedArea area;
    std::string error;
    ASSERT_TRUE(area.open(file, error)) << error;
    EXPECT_EQ(word(area, 0), 0u);
}

TEST(SharedArea, SymbolicLinkIsNotFollowed) {
    TempDir tmp;
    // If open() followed the link, it would clear this file, so the text is read back at the end.
    std::ofstream(tmp.file("elsewhere")) << "precious";
    ASSERT_EQ(::symlink(tmp.file("elsewhere").c_str(), tmp.file("area-sim").c_str()), 0);
    SharedArea area;
    std::string error;
    EXPECT_FALSE(area.open(tmp.file("area-sim"), error));
    EXPECT_NE(error.find("cannot open the shared area"), std::string::npos) << error;
    std::ifstream in(tmp.file("elsewhere"));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "precious");
}

TEST(ProcessTag, LiveClaimsAreUniqueAndFreedTagsAreReclaimed) {
    TempDir tmp;
    std::string error;
    ProcessTag a, b, c;
    // The second argument is the preferred tag, and a held one makes the search move upwards. So a
    // takes 4095, b wants the same and wraps to 1, and c asks for 0, which is no tag, and gets 2
    // because 1 is held.
    ASSERT_TRUE(a.claim(tmp.path(), 4095, error)) << error;
    EXPECT_EQ(a.tag(), 4095u);
    ASSERT_TRUE(b.claim(tmp.path(), 4095, error)) << error;
    EXPECT_EQ(b.tag(), 1u);  // wraps past the last tag, never to 0
    ASSERT_TRUE(c.claim(tmp.path(), 0, error)) << error;
    EXPECT_EQ(c.tag(), 2u);
    EXPECT_TRUE(tagInUse(tmp.path(), 4095));
    EXPECT_FALSE(tagInUse(tmp.path(), 3));

    a.release();
    EXPECT_FALSE(tagInUse(tmp.path(), 4095));
    // Release removes the file as well as the claim, so tags do not pile up in the directory.
    EXPECT_NE(::access(tagFile(tmp.path(), 4095).c_str(), F_OK), 0) << "left its file behind";
    ProcessTag d;
    ASSERT_TRUE(d.claim(tmp.path(), 4095, error)) << error;
    EXPECT_EQ(d.tag(), 4095u);

    // The file exists but nobody holds it, so the claim must succeed: a file alone does not make a
    // tag used.
    std::ofstream(tagFile(tmp.path(), 3)) << "";  // what a killed holder leaves
    ProcessTag e;
    ASSERT_TRUE(e.claim(tmp.path(), 3, error)) << error;
    EXPECT_EQ(e.tag(), 3u);
}

TEST(ProcessTag, TagsOfConcurrentProcessesDiffer) {
    TempDir tmp;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    constexpr int kChildren = 8;
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        pid_t child = ::fork();
        if (child == 0) {
            ProcessTag tag;
            std::string error;
            if (!tag.claim(tmp.path(), 100, error))  // all prefer the same tag
                ::_exit(1);
            // The value is far smaller than the size up to which pipe writes are atomic, so the
            // children's tags cannot mix in the pipe.
            ULONG value = tag.tag();
            (void)!::write(pipeFds[1], &value, sizeof value);
            ::sleep(1);  // hold the tag while the others claim theirs
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(pipeFds[1]);
    std::vector<ULONG> tags;
    ULONG value;
    // The loop ends at end of file, which comes only when no write end is open. That is why the
    // parent closes its own copy first; the children's copies close as they exit.
    while (::read(pipeFds[0], &value, sizeof value) == sizeof value)
        tags.push_back(value);
    ::close(pipeFds[0]);
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A child that failed to claim writes nothing, so a missing tag shows up as a short count.
    ASSERT_EQ(tags.size(), static_cast<std::size_t>(kChildren));
    std::sort(tags.begin(), tags.end());
    // After sorting, equal tags would stand next to each other, so finding no such pair proves
    // them all different.
    EXPECT_EQ(std::adjacent_find(tags.begin(), tags.end()), tags.end());
}

namespace {

// A receiver whose windows are a plain list, recording what was delivered.
struct FakeWindows {
    // Guards alive and delivered: the callbacks run while the test thread is waiting for an
    // answer, so they are on another thread.
    std::mutex lock;
    std::vector<HWND> alive;
    std::vector<std::pair<HWND, ULONG>> delivered;
    // Declared last and therefore destroyed first, because its callbacks capture this and use the
    // members above.
    PostReceiver receiver;

    bool start(const std::string& path) {
        std::string error;
        // The first callback delivers a post and returns FALSE for an unknown window; the second
        // only answers whether a window is alive. Both results travel back to the asking side.
        bool ok = receiver.start(
            path,
            [this](HWND hwnd, ULONG msg, MPARAM, MPARAM) -> BOOL {
                std::lock_guard guard(lock);
                if (std::find(alive.begin(), alive.end(), hwnd) == alive.end())
                    return FALSE;
                delivered.emplace_back(hwnd, msg);
                return TRUE;
            },
            [this](HWND hwnd) {
                std::lock_guard guard(lock);
                return std::find(alive.begin(), alive.end(), hwnd) != alive.end();
            },
            error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    std::size_t deliveredCount() {
        std::lock_guard guard(lock);
        return delivered.size();
    }
};

}  // namespace

TEST(PostSocket, PostsAndQueriesReachTheListenerUntilItGoes) {
    TempDir tmp;
    // The tag in the socket name matches the handles used below: 0x00700001 is tag 7 shifted left
    // by 20 bits, plus 1.
    std::string path = socketFile(tmp.path(), 7);
    FakeWindows windows;
    windows.alive = {0x00700001};
    ASSERT_TRUE(windows.start(path));
    EXPECT_EQ(modeOf(path), 0600u);

    EXPECT_TRUE(windowAliveAtSocket(path, 0x00700001));
    EXPECT_FALSE(windowAliveAtSocket(path, 0x00700002));
    EXPECT_TRUE(postToSocket(path, 0x00700001, 2001, 0, 0));
    EXPECT_FALSE(postToSocket(path, 0x00700002, 2001, 0, 0));
    // The post to the unknown window was answered with FALSE and left no record, so only one
    // delivery counts.
    ASSERT_EQ(windows.deliveredCount(), 1u);
    EXPECT_EQ(windows.delivered[0], std::make_pair(HWND{0x00700001}, ULONG{2001}));

    windows.receiver.stop();
    // With the listener stopped, a request fails like one for a dead window, even though the
    // handle is still in the alive list.
    EXPECT_FALSE(windowAliveAtSocket(path, 0x00700001));
    EXPECT_FALSE(postToSocket(path, 0x00700001, 2001, 0, 0));
}

TEST(PostSocket, SocketLeftByAKilledProcessAnswersNoWindow) {
    TempDir tmp;
    std::string path = socketFile(tmp.path(), 9);
    {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        // bind creates the socket file and closing the descriptor does not remove it, which gives
        // the same leftover as a killed process.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        ::close(fd);  // the file stays, nobody listens
    }
    EXPECT_FALSE(windowAliveAtSocket(path, 0x00900001));
    EXPECT_FALSE(postToSocket(path, 0x00900001, 2001, 0, 0));

    FakeWindows windows;  // the next holder of the tag takes the name over
    windows.alive = {0x00900001};
    // A plain bind to an existing name fails, so start() has to clear the old file away first.
    ASSERT_TRUE(windows.start(path));
    EXPECT_TRUE(windowAliveAtSocket(path, 0x00900001));
}

TEST(PostSocket, PeerOfTheSameUserIsAccepted) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    // Both start with wrong values, so the comparisons below prove that the call filled them in.
    unsigned uid = 12345;
    int pid = 0;
    EXPECT_TRUE(peerIsSameUser(pair[0], &uid, &pid));
    EXPECT_EQ(uid, ::geteuid());
    // This process made both ends of the pair, so the peer is the process itself.
    EXPECT_EQ(pid, ::getpid());
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(PostSocket, PostFromAnotherUserIsRefusedEvenWhenTheSocketIsReachable) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to post as another user (setuid to nobody)";
    TempDir tmp;
    // Loosen what normally keeps other users out, so that the peer check alone decides.
    ::chmod(tmp.path().c_str(), 0755);
    std::string path = socketFile(tmp.path(), 11);
    FakeWindows windows;
    windows.alive = {0x00B00001};
    // The socket is created with mode 0600, so it can be opened to others only after start().
    ASSERT_TRUE(windows.start(path));
    ::chmod(path.c_str(), 0666);

    pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first: once the user is no longer root, the process may not
        // change its group. Exit code 2 keeps a failure here apart from an answered request, which
        // gives 1.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        BOOL posted = postToSocket(path, 0x00B00001, 2001, 0, 0);
        BOOL alive = windowAliveAtSocket(path, 0x00B00001);
        ::_exit(posted || alive ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's requests were answered";
    // The child's exit status shows only what it was told. This shows that no message got through
    // behind a refused answer.
    EXPECT_EQ(windows.deliveredCount(), 0u);
    // Both the post and the query were turned away, and each counts once.
    EXPECT_EQ(windows.receiver.refused(), 2u);
    EXPECT_TRUE(postToSocket(path, 0x00B00001, 2001, 0, 0));  // our own still get through
}

TEST(Instance, UnsafeRuntimeDirectoryLeavesEverythingUnset) {
    TempDir tmp;
    ::chmod(tmp.path().c_str(), 0777);
    ::setenv("AMBIDEX_RUNTIME_DIR", tmp.path().c_str(), 1);
    std::string error;
    // The directory exists and is writable, so its mode is the reason for the refusal.
    EXPECT_FALSE(start(error));
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
    EXPECT_FALSE(started());
    EXPECT_EQ(sharedArea(), nullptr);
    // A failed start() therefore stays failed for the process, and a test that needs a successful
    // one cannot follow in the same process.
    EXPECT_FALSE(start(error));  // a second call does not try again
}

TEST(Instance, StartedProcessOwnsItsTagAndAnswersForItsWindows) {
    TempDir tmp;
    std::string dir = tmp.file("run");
    ::setenv("AMBIDEX_RUNTIME_DIR", dir.c_str(), 1);
    std::string error;
    ASSERT_TRUE(start(error)) << error;
    EXPECT_EQ(runtimeDir(), dir);
    ASSERT_NE(sharedArea(), nullptr);
    // start() claimed this tag. It names the socket used below and forms the upper bits of the
    // window handles made here.
    ULONG tag = host::processTag();
    EXPECT_TRUE(tagInUse(dir, tag));

    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ULONG flags = 0;
    HWND frame = WinCreateStdWindow(HWND_OBJECT, 0, &flags, nullptr, "", 0, 0, 0, nullptr);
    ASSERT_NE(frame, 0u);
    EXPECT_EQ(host::windowTag(frame), tag);
    // Another process asks through our socket, as a "-q" invocation would.
    EXPECT_TRUE(windowAliveAtSocket(socketFile(dir, tag), frame));
    EXPECT_TRUE(postToSocket(socketFile(dir, tag), frame, 2001, 7, 8));
    QMSG qmsg{};
    // The filter takes only message 2001 for this frame, so other messages in the queue cannot be
    // mistaken for it. The values 7 and 8 show that both parameters survive the socket.
    ASSERT_TRUE(WinPeekMsg(hab, &qmsg, frame, 2001, 2001, PM_REMOVE));
    EXPECT_EQ(qmsg.mp1, 7u);
    EXPECT_EQ(qmsg.mp2, 8u);

    // A handle of a tag nobody holds names no window, and posting to it fails.
    ULONG otherTag = tag == 4095 ? 1 : tag + 1;
    HWND stale = (otherTag << 20) | 1;
    EXPECT_FALSE(WinIsWindow(hab, stale));
    EXPECT_FALSE(WinPostMsg(stale, 2001, 0, 0));

    WinDestroyWindow(frame);
    // The process still listens here, so the answer comes from the window being gone and not from
    // a closed socket.
    EXPECT_FALSE(windowAliveAtSocket(socketFile(dir, tag), frame));
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

TEST(Instance, DesktopLockExcludesOtherProcesses) {
    TempDir tmp;
    ::setenv("AMBIDEX_RUNTIME_DIR", tmp.file("run").c_str(), 1);
    std::string error;
    ASSERT_TRUE(start(error)) << error;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child;
    {
        // The inner block sets how long the parent holds the lock: it is released at the closing
        // brace, after the poll and before the read.
        DesktopLock lock("start");
        ASSERT_TRUE(lock.held());
        // Forked while the lock is held, so the child's attempt is sure to meet it.
        child = ::fork();
        if (child == 0) {
            // Drop what fork shared with the parent, its lock among them.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != pipeFds[1])
                    ::close(fd);
            DesktopLock theirs("start");  // waits for the parent's
            char c = theirs.held() ? 'y' : 'n';
            (void)!::write(pipeFds[1], &c, 1);
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        pollfd p{pipeFds[0], POLLIN, 0};
        // Zero means that 300 milliseconds passed with nothing to read, so the child was still
        // waiting.
        EXPECT_EQ(::poll(&p, 1, 300), 0) << "the child got the lock while the parent held it";
    }
    char c = 0;
    // Blocks until the child has the lock and writes its answer. Since the parent closed its write
    // end, a child that dies early gives 0 here instead of a hang.
    EXPECT_EQ(::read(pipeFds[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
}
