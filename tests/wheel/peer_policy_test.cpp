// Who the virtual wheel service serves, from the peer's credentials and logind's session
// records (a folder of them made here).
#include "tools/ambidex-wheel/peer_policy.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

TEST(WheelPeerPolicy, RootGroupMembersAndUsersActiveAtALocalSeatAreServed) {
    testing_support::TempDir sessions;
    auto session = [&](const char* id, const char* text) {
        std::ofstream(sessions.file(id)) << text;
    };
    session("c1", "UID=1000\nUSER=ann\nACTIVE=1\nSEAT=seat0\nREMOTE=0\n");
    session("c2", "UID=1001\nUSER=bob\nACTIVE=0\nSEAT=seat0\n");  // switched away
    session("c3", "UID=1002\nUSER=cat\nACTIVE=1\nSEAT=seat0\nREMOTE=1\n");
    session("c4", "UID=1003\nUSER=dan\nACTIVE=1\n");  // no seat: ssh, cron
    wheel_service::Policy policy{.group = 900, .sessions = sessions.path()};
    struct Case {
        wheel_service::Peer peer;
        bool served;
    } cases[] = {
        {{0, 0, {}}, true},        {{1000, 1000, {}}, true},
        {{1001, 1001, {}}, false}, {{1002, 1002, {}}, false},
        {{1003, 1003, {}}, false}, {{1004, 1004, {27, 900}}, true},  // in the group, anywhere
        {{1005, 900, {}}, true},   {{1006, 1006, {27}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wheel_service::allowed(c.peer, policy), c.served) << c.peer.uid;

    policy.group = static_cast<gid_t>(-1);  // the group does not exist
    EXPECT_FALSE(wheel_service::allowed({1005, 900, {}}, policy));
    policy.sessions = sessions.path() + "/missing";  // no logind
    EXPECT_FALSE(wheel_service::allowed({1000, 1000, {}}, policy));
}

}  // namespace
