// Who may have a virtual wheel: a user with an active session at a local seat (logind's
// session records), or a member of the service's group; root always.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace wheel_service {

struct Peer {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups as the kernel saw them at connect
};

// The peer of a connected Unix socket, from the kernel (never from what it says).
bool peerOf(int fd, Peer& peer);

struct Policy {
    gid_t group = static_cast<gid_t>(-1);  // none when the group does not exist
    std::string sessions = "/run/systemd/sessions";
};

bool allowed(const Peer& peer, const Policy& policy);
// An active session of uid at a seat, not a remote one.
bool atLocalSeat(uid_t uid, const std::string& sessionsFolder);

}  // namespace wheel_service
