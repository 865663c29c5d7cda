/*
 * Converts between Image and PNG files through libpng's simplified API. Both directions go through
 * a packed buffer of three bytes per pel and turn the rows over, since Image starts at the bottom
 * and PNG at the top. Failures come back as false or nullopt, and the reason openRegularFile gives
 * in why is dropped.
 */
#include "host/graphics/png_file.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/base/regular_file.h"

namespace host::png {

bool write(const std::string& path, const Image& image) {
    if (image.width <= 0 || image.height <= 0)
        return false;
    const auto w = static_cast<std::size_t>(image.width);
    std::vector<png_byte> rgb(w * 3 * image.height);
    for (LONG y = 0; y < image.height; ++y) {
        // With a height of 3, image row 0 goes to buffer row 2 and row 2 to buffer row 0.
        png_byte* out = rgb.data() + static_cast<std::size_t>(image.height - 1 - y) * w * 3;
        for (LONG x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.at(x, y);
            *out++ = static_cast<png_byte>(p >> 16);
            *out++ = static_cast<png_byte>(p >> 8);
            *out++ = static_cast<png_byte>(p);
        }
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    std::string why;
    // Opened only once the size is accepted and the pels converted, so an empty image never
    // touches an existing file.
    std::FILE* file = openRegularFile(path, FileUse::replace, why);
    if (!file)
        return false;
    bool ok = png_image_write_to_stdio(&png, file, 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&png);
    // fclose stands first so that it runs even after a failed write. Its result counts too,
    // because buffered bytes may only reach the disk here.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

std::optional<Image> read(const std::string& path) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    std::string why;
    std::FILE* file = openRegularFile(path, FileUse::read, why);
    if (!file)
        return std::nullopt;
    // Closes the file on every return below, early ones included.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};
    if (!png_image_begin_read_from_stdio(&png, file))
        return std::nullopt;
    // Must be set between begin and finish: PNG_IMAGE_SIZE below and the decoder both follow it.
    png.format = PNG_FORMAT_RGB;
    // Checked before the buffer is allocated. At the limit the buffer takes 32767 * 32767 * 3 =
    // 3221028867 bytes, which still fits 32 bits.
    if (png.width == 0 || png.height == 0 || png.width > 32767 || png.height > 32767) {
        // Leaving between begin and finish means releasing libpng's read state by hand.
        png_image_free(&png);
        return std::nullopt;
    }
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    Image image(static_cast<LONG>(png.width), static_cast<LONG>(png.height));
    const std::size_t w = png.width;
    for (LONG y = 0; y < image.height; ++y) {
        const png_byte* in = rgb.data() + static_cast<std::size_t>(image.height - 1 - y) * w * 3;
        for (LONG x = 0; x < image.width; ++x, in += 3)
            image.at(x, y) = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    }
    return image;
}

}  // namespace host::png
