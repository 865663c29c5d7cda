/*
 * Sounds tones through DosBeep and checks how long they take and what they leave in the event log.
 * On the simulated host an accepted tone is logged and host time passes; on the real host real
 * time passes and nothing is logged.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/event_log.h"
#include "host/host_config.h"
#include "host/kernel.h"

TEST(Tones, SimulatedTonesAreLoggedAndTakeTheirDuration) {
    host::clock::setScale(20);  // 1000 host ms pass in 50 real ms
    ULONG start = host::clock::now();
    ASSERT_EQ(DosBeep(500, 100), NO_ERROR);
    ASSERT_EQ(DosBeep(1500, 400), NO_ERROR);
    ASSERT_EQ(DosBeep(100, 500), NO_ERROR);
    // The three durations add up: 100 + 400 + 500 = 1000.
    EXPECT_GE(host::clock::now() - start, 1000u);

    auto tones = host::log::events("tone");
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_EQ(tones[0].data, (nlohmann::json{{"frequency", 500}, {"duration", 100}}));
    EXPECT_EQ(tones[1].data, (nlohmann::json{{"frequency", 1500}, {"duration", 400}}));
    EXPECT_EQ(tones[2].data, (nlohmann::json{{"frequency", 100}, {"duration", 500}}));
}

TEST(Tones, FrequencyOutsideTheSpeakersRangeIsRefused) {
    // 36 and 32768 lie just outside the accepted range. 37 is its lowest value, and a tone of zero
    // length is still logged, so the count is 1.
    EXPECT_EQ(DosBeep(36, 10), ERROR_INVALID_FREQUENCY);
    EXPECT_EQ(DosBeep(32768, 10), ERROR_INVALID_FREQUENCY);
    EXPECT_EQ(DosBeep(37, 0), NO_ERROR);
    EXPECT_EQ(host::log::events("tone").size(), 1u);
}

TEST(Tones, RealTonesTakeTheirDurationToo) {
    host::HostConfig real;
    real.simulated = false;
    host::setHostConfig(real);
    // Measured with the system's steady clock, since the host clock may run at another scale.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(DosBeep(500, 60), NO_ERROR);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_TRUE(host::log::events("tone").empty());  // sounded, not logged
}
