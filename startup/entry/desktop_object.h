// The desktop shell's mouse settings object, which a bare invocation opens instead of
// starting a server.
#pragma once

// Opens "<DKSTK_MOUSE>", else "<DK_MOUSE>", and ends the process with status 0; returns when
// the desktop has neither.
void openMouseObjectIfAny();
