/*
 * Gathers a pointing stick's command bytes until a command is whole, then carries it out through
 * the derived class. Answers wait in a queue that receive() empties a byte at a time, under the
 * same lock as send().
 */
#include "host/devices/stick_protocol.h"

namespace host {
namespace {

constexpr BYTE CMD_IDENTIFY = 0xE1;
constexpr BYTE CMD_RAM = 0xE2;
constexpr BYTE RAM_TOGGLE = 0x47;
constexpr BYTE RAM_WRITE = 0x81;

}  // namespace

void StickProtocol::send(BYTE byte) {
    std::lock_guard guard(protocolLock_);
    partial_.push_back(byte);
    // The length is settled as bytes arrive: E2 needs 2, and a second byte of 47 or 81 raises that
    // to 4.
    std::size_t need = 1;
    if (partial_[0] == CMD_RAM) {
        need = 2;
        if (partial_.size() >= 2 && (partial_[1] == RAM_TOGGLE || partial_[1] == RAM_WRITE))
            need = 4;
    }
    if (partial_.size() >= need)
        execute();
}

void StickProtocol::execute() {
    const std::vector<BYTE>& c = partial_;
    if (c[0] == CMD_IDENTIFY) {
        auto [kind, version] = identify();
        answers_.push_back(kind);
        answers_.push_back(version);
    } else if (c[0] == CMD_RAM && c.size() == 2) {
        answers_.push_back(load(c[1]));
    } else if (c[0] == CMD_RAM && c[1] == RAM_TOGGLE) {
        store(c[2], static_cast<BYTE>(load(c[2]) ^ c[3]));
    } else if (c[0] == CMD_RAM && c[1] == RAM_WRITE) {
        store(c[2], c[3]);
    }
    executed(c);
    partial_.clear();
}

BYTE StickProtocol::receive() {
    std::lock_guard guard(protocolLock_);
    // An empty queue reads as 0, just like an answer of 0.
    if (answers_.empty())
        return 0;
    BYTE b = answers_.front();
    answers_.pop_front();
    return b;
}

}  // namespace host
