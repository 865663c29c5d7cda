// The server's side of the virtual wheel service: one connection (so one virtual wheel) for
// the life of the server, made at the first scroll and made again after the service went
// away. Each request waits for its answer, briefly: a wheel step is either done or reported.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "host/wheel/wheel_protocol.h"

namespace host::wheel {

class WheelClient {
  public:
    explicit WheelClient(std::string socketPath = DEFAULT_SOCKET);
    ~WheelClient();
    WheelClient(const WheelClient&) = delete;
    WheelClient& operator=(const WheelClient&) = delete;

    // Sends one request (code: REL_WHEEL, REL_HWHEEL or a high-resolution form); what the
    // service answered, or NoDevice with error saying why it could not be asked.
    WheelReply post(std::uint16_t type, std::uint16_t code, std::int32_t value, std::string& error);
    bool connected() const { return fd_ >= 0; }
    void disconnect();

  private:
    bool connect(std::string& error);
    bool readReply(WheelReply& reply, std::string& error);

    std::string path_;
    std::mutex lock_;
    int fd_ = -1;
};

// Wheel steps for the scroll output: vertical steps positive up, horizontal positive right,
// in detents.
WheelReply postSteps(WheelClient& client, bool vertical, int steps, std::string& error);

}  // namespace host::wheel
