// A model of the power-management driver "APM$": it accepts the registration (category 12,
// function 65) of an event semaphore and its withdrawal, checking the exact packet.
// Every request is logged as an "ioctl" event.
#pragma once

#include <vector>

#include "host/types.h"

namespace host {

struct PowerRegistration {
    USHORT command;  // 9 registers, 10 withdraws
    HEV semaphore;
    ULONG events;
};

// Registers "APM$" (replacing an earlier one); the registrations start empty.
void installPowerDriver();
// Every accepted request, in order.
std::vector<PowerRegistration> powerRegistrations();

}  // namespace host
