/*
 * Checks mutex semaphores: ownership belongs to a thread, repeated requests by the owner are
 * counted, and other threads wait or time out until each request has been released. Atomics tell
 * the main thread how far the helper has come. The last test covers names and handles of the wrong
 * kind.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "host/kernel.h"

TEST(MutexSem, OwnerMayRequestAgainAndOthersWait) {
    HMTX mtx = 0;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &mtx, 0, TRUE), NO_ERROR);  // owned at once
    // Creating it owned counts as the first request and this is the second, so two releases are
    // needed before another thread can get it.
    EXPECT_EQ(DosRequestMutexSem(mtx, SEM_INDEFINITE_WAIT), NO_ERROR);

    std::atomic<int> acquired{0};
    std::atomic<APIRET> quick{0}, released{0};
    std::thread other([&] {
        quick = DosRequestMutexSem(mtx, SEM_IMMEDIATE_RETURN);
        // This is stored after the other result and is an error code other than zero, so once the
        // main thread sees it, both results are ready.
        released = DosReleaseMutexSem(mtx);  // not the owner
        if (DosRequestMutexSem(mtx, SEM_INDEFINITE_WAIT) == NO_ERROR)
            acquired = 1;
        DosReleaseMutexSem(mtx);
    });
    while (released == 0)
        std::this_thread::yield();
    EXPECT_EQ(quick, ERROR_TIMEOUT);
    EXPECT_EQ(released, ERROR_NOT_OWNER);
    EXPECT_EQ(DosReleaseMutexSem(mtx), NO_ERROR);  // one request still held
    // Gives the helper time to reach its indefinite wait, which the busy answer to the close
    // depends on, and to show that one release of two does not let it in.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(acquired, 0);
    EXPECT_EQ(DosCloseMutexSem(mtx), ERROR_SEM_BUSY);  // the other thread waits on it
    EXPECT_EQ(DosReleaseMutexSem(mtx), NO_ERROR);
    other.join();
    EXPECT_EQ(acquired, 1);
    EXPECT_EQ(DosReleaseMutexSem(mtx), ERROR_NOT_OWNER);
    EXPECT_EQ(DosCloseMutexSem(mtx), NO_ERROR);
    EXPECT_EQ(DosRequestMutexSem(mtx, 0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosCloseMutexSem(mtx), ERROR_INVALID_HANDLE);
}

TEST(MutexSem, RequestTimesOutWhileAnotherThreadOwnsIt) {
    HMTX mtx = 0;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &mtx, 0, FALSE), NO_ERROR);
    std::atomic<bool> owned{false}, done{false};
    std::thread owner([&] {
        DosRequestMutexSem(mtx, SEM_INDEFINITE_WAIT);
        owned = true;
        // Keeps the mutex owned until the timeout has been measured; the request after that
        // succeeds once this loop ends.
        while (!done)
            DosSleep(1);
        DosReleaseMutexSem(mtx);
    });
    while (!owned)
        std::this_thread::yield();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DosRequestMutexSem(mtx, 50), ERROR_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    done = true;
    EXPECT_EQ(DosRequestMutexSem(mtx, 5000), NO_ERROR);
    owner.join();
}

TEST(MutexSem, NamesAreCheckedAndUnique) {
    HMTX a = 0, b = 0;
    EXPECT_EQ(DosCreateMutexSem("\\SEM32\\GUARD", &a, 0, FALSE), NO_ERROR);
    EXPECT_EQ(DosCreateMutexSem("\\sem32\\guard", &b, 0, FALSE), ERROR_DUPLICATE_NAME);
    EXPECT_EQ(DosCreateMutexSem("GUARD", &b, 0, FALSE), ERROR_INVALID_NAME);
    EXPECT_EQ(DosCreateMutexSem(nullptr, nullptr, 0, FALSE), ERROR_INVALID_PARAMETER);
    HEV hev = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    // Event and mutex handles are not interchangeable, in either direction.
    EXPECT_EQ(DosRequestMutexSem(hev, 0), ERROR_INVALID_HANDLE);  // not a mutex handle
    EXPECT_EQ(DosPostEventSem(a), ERROR_INVALID_HANDLE);
}
