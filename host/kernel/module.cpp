#include <cctype>
#include <string>

#include "host/kernel.h"

namespace {

constexpr HMODULE kProgramModule = 1;

// "ambidex", "AMBIDEX.EXE" or a path ending in either name the program's own module.
bool namesProgram(std::string name) {
    auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name == "AMBIDEX" || name == "AMBIDEX.EXE";
}

}  // namespace

APIRET DosQueryModuleHandle(PCSZ name, PHMODULE phmod) {
    if (!phmod)
        return ERROR_INVALID_PARAMETER;
    *phmod = 0;
    if (!name || !namesProgram(name))
        return ERROR_MOD_NOT_FOUND;
    *phmod = kProgramModule;
    return NO_ERROR;
}
