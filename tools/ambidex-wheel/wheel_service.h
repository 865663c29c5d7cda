// The service's loop: one listening socket, one virtual wheel per allowed connection, each
// connection's requests checked (wheel axes only, a bounded size and rate) and its wheel
// removed when it closes. Single-threaded: every descriptor is in one poll.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "tools/ambidex-wheel/peer_policy.h"
#include "tools/ambidex-wheel/virtual_wheel.h"

namespace wheel_service {

struct Limits {
    int connections = 32;  // wheels at once, in all
    int perUser = 4;       // wheels at once for one user
    double rate = 500;     // requests a second a connection may keep up
    double burst = 100;    // requests it may send at once after a rest
};

class WheelService {
  public:
    WheelService(int listenFd, std::string uinputPath, Policy policy, Limits limits = {});
    // Serves until the listening socket fails or a signal ends it; the exit status.
    int run();

  private:
    struct Client {
        uid_t uid = 0;
        std::unique_ptr<VirtualWheel> wheel;
        std::string partial;
        double tokens = 0;
        std::chrono::steady_clock::time_point refilled;
    };
    void accept();
    // False when the connection is to be closed.
    bool serve(int fd, Client& client);
    bool takeToken(Client& client);

    int listenFd_;
    std::string uinputPath_;
    Policy policy_;
    Limits limits_;
    std::map<int, Client> clients_;
};

}  // namespace wheel_service
