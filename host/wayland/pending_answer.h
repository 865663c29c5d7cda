// An answer asked for on a socket other than the display's, read as it comes, so that one
// wait covers it and the compositor's. Host code only.
#pragma once

namespace host::wayland {

class PendingAnswer {
  public:
    virtual ~PendingAnswer() = default;
    virtual int fd() const = 0;  // to poll for input; -1 once the answer is whole or failed
    virtual void read() = 0;     // takes what has come, without waiting
    // Waits for the rest until the answer's own deadline; false when it failed or is late.
    virtual bool wait() = 0;
};

}  // namespace host::wayland
