// Which of the candidates the stored choice names, as the server resolves it.
#pragma once

#include <string>
#include <vector>

#include "host/second_device.h"

namespace control {

// The candidate the choice names, or -1: a path by the node it leads to (any of a device's
// links then marks it), a name as the server resolves it (the whole name, letter case
// ignored, or else the one name that contains it).
int chosenIndex(const std::string& choice, const std::vector<host::SecondDeviceCandidate>& list);

// The event node behind a candidate (its by-id link, else its by-path link), for reading it.
std::string candidateNode(const host::SecondDeviceCandidate& candidate);

}  // namespace control
