/*
 * Checks event semaphores within one thread, between threads and between processes. A semaphore
 * counts the posts since its last reset, and a wait succeeds as long as that count is not zero.
 * Named ones are opened by name, count their opens and vanish with the last close. The process
 * tests fork a child and use its exit status, or pipes, to order the steps between the two sides.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/kernel.h"

namespace {

// Test programs run side by side; every name carries this process's id.
std::string uniqueName(const char* what) {
    // With process id 1234, "COUNT" becomes \SEM32\TEST\COUNT1234. The tests that fork build the
    // name before the fork, so parent and child use the same one.
    return std::string("\\SEM32\\TEST\\") + what + std::to_string(getpid());
}

ULONG postsOf(HEV hev) {
    // If the query fails without writing a count, this value remains and cannot pass for one of
    // the small counts expected here.
    ULONG posts = 0xDEAD;
    EXPECT_EQ(DosQueryEventSem(hev, &posts), NO_ERROR);
    return posts;
}

}  // namespace

TEST(EventSem, PostCountsSinceTheLastReset) {
    // Named and unnamed semaphores must behave alike, so both go through the same steps.
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        std::string name = uniqueName("COUNT");
        HEV hev = 0;
        ASSERT_EQ(DosCreateEventSem(named ? name.c_str() : nullptr, &hev, DC_SEM_SHARED, FALSE),
                  NO_ERROR);
        EXPECT_NE(hev, 0u);
        EXPECT_EQ(postsOf(hev), 0u);
        // The reset reports an error here, yet it still writes the count: 99 must become 0.
        ULONG count = 99;
        EXPECT_EQ(DosResetEventSem(hev, &count), ERROR_ALREADY_RESET);
        EXPECT_EQ(count, 0u);

        EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
        EXPECT_EQ(DosPostEventSem(hev), ERROR_ALREADY_POSTED);  // and it still counts
        EXPECT_EQ(DosPostEventSem(hev), ERROR_ALREADY_POSTED);
        EXPECT_EQ(postsOf(hev), 3u);
        EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), NO_ERROR);  // waits do not reset
        EXPECT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(postsOf(hev), 0u);
        // After the reset an immediate wait finds no post and reports a timeout without blocking.
        EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);

        EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
        EXPECT_EQ(DosQueryEventSem(hev, &count), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosPostEventSem(hev), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DosCloseEventSem(hev), ERROR_INVALID_HANDLE);
    }
    HEV posted = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &posted, 0, TRUE), NO_ERROR);
    EXPECT_EQ(postsOf(posted), 1u);  // created posted
}

TEST(EventSem, NamesOpenCloseAndErrors) {
    std::string name = uniqueName("NAMES");
    HEV hev = 0, again = 0, opened = 0;
    EXPECT_EQ(DosOpenEventSem(name.c_str(), &opened), ERROR_SEM_NOT_FOUND);
    ASSERT_EQ(DosCreateEventSem(name.c_str(), &hev, DC_SEM_SHARED, FALSE), NO_ERROR);
    // A second create never joins an existing semaphore; only an open does.
    EXPECT_EQ(DosCreateEventSem(name.c_str(), &again, 0, FALSE), ERROR_DUPLICATE_NAME);

    // Letter case does not matter; the same process gets the same handle, and opens count.
    std::string lower = name;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_EQ(DosOpenEventSem(lower.c_str(), &opened), NO_ERROR);
    EXPECT_EQ(opened, hev);
    // Both variables hold the same handle value, and it has been opened twice: by the create and
    // by the open. This close takes the count from two to one, so the handle stays valid.
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(opened), NO_ERROR);  // one open is left
    EXPECT_EQ(DosCloseEventSem(opened), NO_ERROR);
    EXPECT_EQ(DosOpenEventSem(name.c_str(), &opened), ERROR_SEM_NOT_FOUND);  // gone with the last

    EXPECT_EQ(DosCreateEventSem("NOPREFIX", &hev, 0, FALSE), ERROR_INVALID_NAME);
    // The prefix alone is refused, since no name follows it.
    EXPECT_EQ(DosOpenEventSem("\\SEM32\\", &hev), ERROR_INVALID_NAME);
    EXPECT_EQ(DosCreateEventSem(nullptr, nullptr, 0, FALSE), ERROR_INVALID_PARAMETER);
    ULONG count;
    EXPECT_EQ(DosQueryEventSem(12345, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosResetEventSem(12345, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosWaitEventSem(12345, 0), ERROR_INVALID_HANDLE);
}

TEST(EventSem, WaitEndsOnPostOrOnTheHostClocksTimeout) {
    HEV hev = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    host::clock::setScale(10);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DosWaitEventSem(hev, 500), ERROR_TIMEOUT);  // 500 host ms = 50 real ms
    auto took = std::chrono::steady_clock::now() - start;
    // The lower bound leaves 5 ms for timer tolerance. The upper one lies below the 500 real ms
    // that a wait ignoring the scale would take.
    EXPECT_GE(took, std::chrono::milliseconds(45));
    EXPECT_LT(took, std::chrono::milliseconds(450));

    // The delay lets the main thread enter its wait first. Should the post come earlier, the wait
    // still ends, because a post stays until a reset.
    std::thread poster([hev] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DosPostEventSem(hev);
    });
    EXPECT_EQ(DosWaitEventSem(hev, SEM_INDEFINITE_WAIT), NO_ERROR);
    poster.join();
    EXPECT_EQ(postsOf(hev), 1u);
}

TEST(EventSem, PostInOneProcessIsSeenInAnother) {
    // The parent creates, a forked child posts.
    std::string name = uniqueName("PARENT");
    HEV hev = 0;
    ASSERT_EQ(DosCreateEventSem(name.c_str(), &hev, DC_SEM_SHARED, FALSE), NO_ERROR);
    pid_t child = fork();
    if (child == 0) {
        HEV mine = 0;
        // The && chain stops at the first wrong answer, and the parent learns of it through the
        // exit status.
        bool ok = DosOpenEventSem(name.c_str(), &mine) == NO_ERROR &&
                  DosPostEventSem(mine) == NO_ERROR &&
                  DosPostEventSem(mine) == ERROR_ALREADY_POSTED;
        // _exit skips the exit handlers and static destructors copied from the parent and keeps
        // the child from going on with the test run.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The second post counts although it was answered with ERROR_ALREADY_POSTED.
    EXPECT_EQ(postsOf(hev), 2u);
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), NO_ERROR);

    // The child creates and keeps it open; the parent opens it by name and waits for a post.
    std::string other = uniqueName("CHILD");
    // The first pipe tells the parent that the semaphore exists. The second keeps the child from
    // closing it until the parent has waited and reset.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    child = fork();
    if (child == 0) {
        HEV mine = 0;
        // The byte is 1 if the create succeeded and 0 if not, so the parent can tell a failed
        // create from a child that sent nothing.
        char byte = DosCreateEventSem(other.c_str(), &mine, DC_SEM_SHARED, FALSE) == NO_ERROR;
        if (write(ready[1], &byte, 1) != 1)
            _exit(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        DosPostEventSem(mine);
        if (read(done[0], &byte, 1) != 1)
            _exit(3);
        DosCloseEventSem(mine);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    HEV opened = 0;
    ASSERT_EQ(DosOpenEventSem(other.c_str(), &opened), NO_ERROR);
    // A limited wait makes a lost post fail the test instead of hanging it.
    EXPECT_EQ(DosWaitEventSem(opened, 5000), NO_ERROR);
    ULONG count = 0;
    EXPECT_EQ(DosResetEventSem(opened, &count), NO_ERROR);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(write(done[1], &byte, 1), 1);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(postsOf(opened), 0u);  // still open here after the child closed its side
    // This is the last open in either process, so the name must be gone afterwards.
    EXPECT_EQ(DosCloseEventSem(opened), NO_ERROR);
    EXPECT_EQ(DosOpenEventSem(other.c_str(), &opened), ERROR_SEM_NOT_FOUND);
}

TEST(EventSem, WhatACrashedProcessLeftIsNeitherOpenedNorInTheWay) {
    std::string name = uniqueName("CRASHED");
    pid_t child = fork();
    if (child == 0) {
        HEV mine = 0;
        DosCreateEventSem(name.c_str(), &mine, DC_SEM_SHARED, FALSE);
        DosPostEventSem(mine);
        _exit(0);  // ends without closing anything, as a crash would
    }
    int status = 0;
    // The child must be dead before the open below, since a living owner would make the name
    // valid.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    HEV hev = 0;
    EXPECT_EQ(DosOpenEventSem(name.c_str(), &hev), ERROR_SEM_NOT_FOUND);
    // The same name must be free for a new semaphore even though its former owner never closed it.
    ASSERT_EQ(DosCreateEventSem(name.c_str(), &hev, DC_SEM_SHARED, FALSE), NO_ERROR);
    EXPECT_EQ(postsOf(hev), 0u);  // a fresh semaphore, not the dead one's posts
}
