// The main of every test program: tests read the event log back, so they keep all of it.
#include <gtest/gtest.h>

#include "host/event_log.h"

int main(int argc, char** argv) {
    host::log::keepInMemory(host::log::kAll);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
