/*
 * Packs a token list into one zeroed command packet and hands it to the pointing-device driver in
 * a single request. The configuration route checks its own length limit first, then uses the same
 * sender without asking for a reply. The byte dump stands apart and only prints.
 */
#include "input/stick_packets.h"

#include <cstdio>
#include <cstring>

#include "host/kernel.h"

APIRET SendStickTokens(HFILE driver, BYTE flags, const std::vector<BYTE>& tokens,
                       StickReply* reply) {
    if (tokens.size() > STICK_TOKEN_MAX)
        return ERROR_INVALID_PARAMETER;
    StickCommand packet;
    std::memset(&packet, 0, sizeof packet);
    // Counts the status header plus the tokens in use, so the packet's unused tail is not sent.
    packet.length = static_cast<USHORT>(sizeof(DriverStatus) + tokens.size());
    packet.flags = flags;
    std::memcpy(packet.tokens, tokens.data(), tokens.size());
    if (reply)
        std::memset(reply, 0, sizeof *reply);
    return DosDevIOCtl(driver, IOCTL_POINTINGDEVICE, MOUSE_FN_WRITE_STATUS, &packet, packet.length,
                       nullptr, reply, reply ? sizeof *reply : 0, nullptr);
}

APIRET SendStickConfiguration(HFILE driver, BYTE flags, const std::vector<BYTE>& tokens,
                              APIRET previous) {
    if (tokens.size() > STICK_CONFIG_TOKEN_MAX) {
        std::fputs("Command buffer overflow\n", stdout);
        std::fflush(stdout);
        return previous;
    }
    return SendStickTokens(driver, flags, tokens, nullptr);
}

void DumpBytes(const char* label, ULONG count, const BYTE* bytes) {
    std::fputs(label, stdout);
    for (ULONG i = 0; i < count; ++i)
        std::printf(" %02X", bytes[i]);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}
