// The service as systemd starts it: the listening socket passed as descriptor 3 with
// LISTEN_FDS and LISTEN_PID, not its own. Here, without uinput, every wheel it is asked for
// fails, and the client is told so.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "host/wheel/wheel_client.h"
#include "tests/support/temp_dir.h"

namespace {

// Starts the service as systemd does, with a listening socket at path (when given) as fd 3;
// passPid false names another process in LISTEN_PID.
pid_t startService(const std::string& path, bool passPid, std::string logFile) {
    int fd = -1;
    if (!path.empty()) {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0)
            return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log, 2);
        if (fd >= 0)
            dup2(fd, 3);
        setenv("LISTEN_FDS", "1", 1);
        setenv("LISTEN_PID", std::to_string(passPid ? getpid() : 1).c_str(), 1);
        execl(AMBIDEX_WHEEL_BINARY, "ambidex-wheel", "--uinput", "/nonexistent/uinput", nullptr);
        _exit(127);
    }
    if (fd >= 0)
        close(fd);
    return pid;
}

TEST(WheelServiceActivation, ThePassedSocketIsServedAndAFailedWheelIsReported) {
    testing_support::TempDir dir;
    const std::string path = dir.file("socket");
    pid_t service = startService(path, true, dir.file("log"));
    ASSERT_GT(service, 0);
    host::wheel::WheelClient client(path);
    std::string error;
    EXPECT_EQ(host::wheel::postSteps(client, true, 1, error), host::wheel::WheelReply::NoDevice);
    // Root is served, so the refusal is the missing device's; anyone else is told who is
    // served instead.
    const std::string expected = getuid() == 0 ? "could not make a virtual wheel"
                                               : "neither at a local seat nor in the group";
    EXPECT_NE(error.find(expected), std::string::npos) << error;
    EXPECT_FALSE(client.connected());
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
}

TEST(WheelServiceActivation, WithoutASocketOfItsOwnTheServiceEndsSayingWhy) {
    testing_support::TempDir dir;
    // LISTEN_PID names another process: the descriptors are not this one's.
    pid_t service = startService("", false, dir.file("log"));
    int status = 0;
    ASSERT_EQ(waitpid(service, &status, 0), service);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    std::string log;
    FILE* f = std::fopen(dir.file("log").c_str(), "r");
    char buffer[512];
    while (f && std::fgets(buffer, sizeof buffer, f))
        log += buffer;
    if (f)
        std::fclose(f);
    EXPECT_NE(log.find("no socket from systemd"), std::string::npos) << log;
}

}  // namespace
