/*
 * Prints the start-up banner and flushes it before returning.
 */
#include "server/banner.h"

#include <cstdio>

void printBanner() {
    std::printf("Ambidex - two-handed mouse driver server for the Linux desktop\n");
    std::printf("by the Ambidex developers\n");
    std::printf("\n");
    std::fflush(stdout);
}
