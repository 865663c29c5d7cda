// Which sanitizer this build runs under, for tests whose figures its allocator changes:
// g++ says so with __SANITIZE_*__, clang only through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define AMBIDEX_TEST_ASAN 1
#elif defined(__SANITIZE_THREAD__)
#define AMBIDEX_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AMBIDEX_TEST_ASAN 1
#elif __has_feature(thread_sanitizer)
#define AMBIDEX_TEST_TSAN 1
#endif
#endif
