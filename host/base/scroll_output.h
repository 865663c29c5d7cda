// Where wheel steps for other programs' windows go when not through the desktop's own input
// injection. Start-up installs the virtual wheel service's client here when the user asks for
// it or the desktop has no wheel of its own; a desktop backend offers its steps here first
// and posts its own wheel events only when nothing took them.
#pragma once

#include <functional>
#include <string>

namespace host {

// vertical: steps positive up; else positive right. True when the steps were done.
using WheelOutput = std::function<bool(bool vertical, int steps, std::string& error)>;
void installWheelOutput(WheelOutput output);  // empty: none

enum class WheelPost { NotInstalled, Done, Failed };
WheelPost postWheelOutput(bool vertical, int steps, std::string& error);

}  // namespace host
