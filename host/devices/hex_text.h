// Bytes as blank-separated two-digit upper-case hexadecimal ("00 E1 02"), the form in which
// driver requests and stick commands are logged.
#pragma once

#include <cstddef>
#include <string>

namespace host {

std::string hexText(const void* bytes, std::size_t count);

}  // namespace host
