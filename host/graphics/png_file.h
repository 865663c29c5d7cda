// PNG files of screen contents, so that a person can look at what the lens showed.
#pragma once

#include <optional>
#include <string>

#include "host/graphics/image.h"

namespace host::png {

// 8-bit RGB, top row first as PNG wants it. False when the file cannot be written.
bool write(const std::string& path, const Image& image);

// Any PNG libpng can read, as 0x00RRGGBB pels (alpha dropped); nothing when it is not one.
std::optional<Image> read(const std::string& path);

}  // namespace host::png
