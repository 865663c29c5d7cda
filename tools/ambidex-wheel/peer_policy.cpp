/*
 * Decides whether the process at the other end of a Unix socket may be served. peerOf reads its
 * credentials from the kernel, and allowed then tests root, the group and last the session files,
 * so the folder is read only when the cheaper tests fail.
 */
#include "tools/ambidex-wheel/peer_policy.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

namespace wheel_service {

bool peerOf(int fd, Peer& peer) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    peer.uid = cred.uid;
    peer.gid = cred.gid;
    peer.groups.assign(64, 0);
    length = static_cast<socklen_t>(peer.groups.size() * sizeof(gid_t));
    // ERANGE means more than 64 groups; the kernel then puts the needed size in length, in bytes:
    // 400 for 100 four-byte ids.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, peer.groups.data(), &length) != 0 &&
        errno == ERANGE) {
        peer.groups.assign(length / sizeof(gid_t), 0);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, peer.groups.data(), &length) != 0)
            length = 0;
    }
    peer.groups.resize(length / sizeof(gid_t));
    return true;
}

// A folder that cannot be opened gives an empty loop, so the answer is no.
bool atLocalSeat(uid_t uid, const std::string& sessionsFolder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sessionsFolder, error)) {
        std::ifstream file(entry.path());
        std::map<std::string, std::string> fields;
        std::string line;
        while (std::getline(file, line)) {
            auto eq = line.find('=');
            if (eq != std::string::npos)
                fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // An inactive session's user must not scroll the one in front of the screen.
        if (fields["UID"] == std::to_string(uid) && !fields["SEAT"].empty() &&
            fields["ACTIVE"] == "1" && fields["REMOTE"] != "1")
            return true;
    }
    return false;
}

bool allowed(const Peer& peer, const Policy& policy) {
    if (peer.uid == 0)
        return true;
    // The value -1 stands for no group and skips this test. The primary group is compared
    // separately, as the supplementary list need not contain it.
    if (policy.group != static_cast<gid_t>(-1) &&
        (peer.gid == policy.group ||
         std::find(peer.groups.begin(), peer.groups.end(), policy.group) != peer.groups.end()))
        return true;
    return atLocalSeat(peer.uid, policy.sessions);
}

}  // namespace wheel_service
