// The action phase of one server cycle: the windows for the Func setting, built on the
// server thread's stack, connected to the device object for as long as the input runs.
#pragma once

class SecondPointer;

void runActionPhase(SecondPointer& device);
