// Sending stick tokens through the pointing-device driver, and the byte dump that shows the
// stick's answers.
#pragma once

#include <vector>

#include "host/types.h"
#include "input/driver_records.h"

// The longest token list the configuration sends; a longer one is refused.
constexpr std::size_t STICK_CONFIG_TOKEN_MAX = 198;

// Sends tokens as one StickCommand with the given flags; reply, when not null, is zeroed
// and receives the stick's answers to the read tokens.
APIRET SendStickTokens(HFILE driver, BYTE flags, const std::vector<BYTE>& tokens,
                       StickReply* reply);

// Sends a configuration token list; one over STICK_CONFIG_TOKEN_MAX bytes is refused with
// "Command buffer overflow" and nothing is sent. Returns the request's result, or previous
// when nothing was sent.
APIRET SendStickConfiguration(HFILE driver, BYTE flags, const std::vector<BYTE>& tokens,
                              APIRET previous);

// Prints label, then " %02X" per byte, then a newline, to standard output.
void DumpBytes(const char* label, ULONG count, const BYTE* bytes);
