// sway's IPC client on a private sway: a reply read as it comes (as the cursor look reads the
// window list beside its own wait), a request given up before its reply, which must not
// leave that reply to be read as the next one's, sway's refusals passed on, and a socket
// nobody listens on.
#include <gtest/gtest.h>
#include <poll.h>

#include "host/wayland/wlr/sway_ipc.h"
#include "tests/support/sway_session.h"

namespace {

using host::wayland::wlr::SwayIpc;

class SwayIpcTest : public ::testing::Test {
  public:
    void SetUp() override {
        if (!sway::installed("sway"))
            GTEST_SKIP() << "sway is not installed";
        std::string why;
        ASSERT_TRUE(session.start(why)) << why;
    }
    sway::Session session;
};

TEST_F(SwayIpcTest, RepliesAreReadAsTheyComeAndAReplyGivenUpIsNeverTakenForTheNext) {
    SwayIpc ipc(session.swaySocket());
    std::string error;
    {
        auto pending = ipc.request(SwayIpc::kGetTree, "", error);
        ASSERT_TRUE(pending) << error;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pending->fd() >= 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{pending->fd(), POLLIN, 0};
            poll(&p, 1, 100);
            pending->read();
        }
        auto tree = pending->reply();
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->value("type", ""), "root");
    }
    // Given up before its reply came: the next call on the connection gets its own reply.
    ipc.request(SwayIpc::kGetTree, "", error).reset();
    auto version = ipc.call(SwayIpc::kGetVersion, "", error);
    ASSERT_TRUE(version) << error;
    EXPECT_TRUE(version->contains("major")) << version->dump();
    // A command sway refuses is reported with sway's reason, and the connection goes on.
    EXPECT_FALSE(ipc.command("[con_id=999999] focus", error));
    EXPECT_NE(error.find("sway refused"), std::string::npos) << error;
    EXPECT_TRUE(ipc.call(SwayIpc::kGetVersion, "", error)) << error;
}

TEST(SwayIpcAlone, ASocketNobodyListensOnIsReported) {
    SwayIpc ipc("/nonexistent/sway-ipc.sock");
    std::string error;
    EXPECT_FALSE(ipc.request(SwayIpc::kGetVersion, "", error));
    EXPECT_NE(error.find("does not answer"), std::string::npos) << error;
}

}  // namespace
