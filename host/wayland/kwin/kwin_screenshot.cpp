/*
 * Captures one screen region by sending KWin the write end of a pipe with a D-Bus call and
 * converting the bytes that come back. captureRegion runs readAll on a second thread during the
 * call, closes its own write end, joins the thread and only then examines the reply, which carries
 * the size, stride and format of the raw bytes. decodeRows then turns the rows into plain colour
 * words. The picture must have exactly the region's size, as nothing here scales it.
 */
#include "host/wayland/kwin/kwin_screenshot.h"

#include <gio/gio.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace host::wayland::kwin {
namespace {

// The picture layouts KWin uses, numbered as its toolkit numbers them.
enum Format : int {
    rgb32 = 4,  // 32-bit words 0xffRRGGBB
    argb32 = 5,
    argb32Premultiplied = 6,
    rgbx8888 = 16,  // bytes R, G, B, A
    rgba8888 = 17,
    rgba8888Premultiplied = 18,
};

// Reads fd to its end, or until the deadline; false on the deadline or a failed read.
bool readAll(int fd, std::vector<std::uint8_t>& out, int timeoutMs) {
    // The deadline is fixed once, so a writer that sends a few bytes at a time cannot stretch the
    // wait; each poll gets only the time that is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t chunk[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // poll takes a negative timeout as no limit, so a passed deadline must return before it.
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A read of 0 bytes means that every copy of the write end is closed, which is the only
        // sign that the data is whole.
        if (n == 0)
            return true;
        out.insert(out.end(), chunk, chunk + n);
    }
}

// Takes either signedness of a 32-bit integer and widens it, so both ranges fit. A missing key or
// another type gives false and leaves value as it was.
bool lookupInt(GVariant* results, const char* key, long long& value) {
    GVariant* v = g_variant_lookup_value(results, key, nullptr);
    if (!v)
        return false;
    bool ok = true;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32))
        value = g_variant_get_uint32(v);
    else if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32))
        value = g_variant_get_int32(v);
    else
        ok = false;
    g_variant_unref(v);
    return ok;
}

}  // namespace

bool decodeRows(const std::uint8_t* data, int width, int height, int stride, int format,
                std::vector<std::uint32_t>& pels) {
    pels.assign(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        // stride counts bytes and may exceed 4 * width: with width 100 and stride 416, the last 16
        // bytes of each row are skipped. The cast comes before the multiplication so that large
        // pictures do not overflow int.
        const std::uint8_t* row = data + static_cast<std::size_t>(y) * stride;
        std::uint32_t* out = pels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + 4 * x;
            switch (format) {
                case rgb32:
                case argb32:
                case argb32Premultiplied: {
                    // The screen is opaque, so a premultiplied pel is its colour.
                    std::uint32_t word;
                    // Copied rather than read through a cast pointer, since the byte buffer
                    // promises no alignment for words. The mask below clears the top byte:
                    // 0xff112233 becomes 0x112233.
                    std::memcpy(&word, p, 4);
                    out[x] = word & 0xffffffu;
                    break;
                }
                case rgbx8888:
                case rgba8888:
                case rgba8888Premultiplied:
                    // Built byte by byte, so the host's byte order does not matter: 11 22 33 ff in
                    // hex gives 0x112233, and the fourth byte is ignored.
                    out[x] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
                    break;
                default:
                    return false;
            }
        }
    }
    return true;
}

bool captureRegion(SessionBus& bus, const Region& region, std::vector<std::uint32_t>& pels,
                   std::string& error) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "no pipe for KWin's screenshot";
        return false;
    }
    // KWin writes the pels after it has answered and blocks on a full pipe, so they are read
    // while the call is under way.
    std::vector<std::uint8_t> data;
    // The reader thread writes complete and data, so this thread may look at them only after join.
    bool complete = false;
    std::thread reader([&] { complete = readAll(pipeFds[0], data, 3000); });
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    // The final 0 is the h argument, an index into the descriptors sent with the message; it
    // stands for pipeFds[1], not for descriptor 0.
    Variant reply = bus.callWithFd(
        "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
        g_variant_new("(iiuua{sv}h)", region.x, region.y, static_cast<guint32>(region.width),
                      static_cast<guint32>(region.height), &options, 0),
        pipeFds[1], "(a{sv})", error, 3000);
    close(pipeFds[1]);  // KWin holds its own copy; ours must go for the reader to see the end
    // Joined before any return, also when the call failed, because destroying a thread that is
    // still joinable ends the program. The reader's own deadline bounds this wait.
    reader.join();
    close(pipeFds[0]);
    if (!reply)
        return false;
    GVariant* results = g_variant_get_child_value(reply.get(), 0);
    long long width = 0, height = 0, stride = 0, format = 0;
    const bool described =
        lookupInt(results, "width", width) && lookupInt(results, "height", height) &&
        lookupInt(results, "stride", stride) && lookupInt(results, "format", format);
    g_variant_unref(results);
    // A pel takes 4 bytes, so a shorter stride would make rows overlap. Ruling out zero and
    // negative sizes here also keeps the casts to size_t below meaningful.
    if (!described || width <= 0 || height <= 0 || stride < 4 * width) {
        error = "KWin's screenshot came without a usable size";
        return false;
    }
    // For 100x50 with stride 416, at least 20800 bytes must have arrived. Bytes beyond that are
    // ignored, but a reader that ran out of time fails even when enough came.
    if (!complete || data.size() < static_cast<std::size_t>(stride * height)) {
        error = "KWin's screenshot ended early (" + std::to_string(data.size()) + " of " +
                std::to_string(stride * height) + " bytes)";
        return false;
    }
    if (!decodeRows(data.data(), static_cast<int>(width), static_cast<int>(height),
                    static_cast<int>(stride), static_cast<int>(format), pels)) {
        error = "KWin's screenshot has a picture format we cannot read (" + std::to_string(format) +
                ")";
        return false;
    }
    // Compared after decoding, so on this failure pels already holds the picture in KWin's size. A
    // 100x50 region answered with 200x100 pels ends here.
    if (width != region.width || height != region.height) {
        error = "KWin's screenshot is " + std::to_string(width) + "x" + std::to_string(height) +
                ", not the region's " + std::to_string(region.width) + "x" +
                std::to_string(region.height);
        return false;
    }
    return true;
}

}  // namespace host::wayland::kwin
