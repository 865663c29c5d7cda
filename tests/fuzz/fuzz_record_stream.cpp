// The second device's records: any byte stream, cut anywhere (partial records across reads),
// goes through the stream reader into the decoder, and the decoder's sums and scroll queue
// stay defined and bounded whatever values a device sends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/evdev/record_decoder.h"
#include "host/evdev/record_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    // The first byte says how the stream is cut into writes; the rest is the stream.
    if (size < 1 || size > 60000)  // within one pipe's buffer: the writer never waits
        return 0;
    const std::size_t chunk = 1 + data[0] % 61;
    ++data, --size;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        std::abort();
    std::string error;
    host::evdev::RecordReader reader = host::evdev::RecordReader::open(fds[0], false, error);
    if (!reader.isOpen())
        std::abort();
    host::evdev::RecordDecoder decoder;
    reader.attach(decoder);
    bool gone = false;
    for (std::size_t at = 0; at < size && !gone; at += chunk) {
        const std::size_t n = size - at < chunk ? size - at : chunk;
        if (::write(fds[1], data + at, n) != static_cast<ssize_t>(n))
            std::abort();
        gone = reader.readAvailable(decoder) == host::evdev::ReadResult::Gone;
        if (data[at] & 1)
            decoder.take();
    }
    ::close(fds[1]);
    for (int reads = 0; reads < 4 && !gone; ++reads)
        gone = reader.readAvailable(decoder) == host::evdev::ReadResult::Gone;
    // Everything queued comes out in a bounded number of takes.
    for (int takes = 0; decoder.pending(); ++takes)
        if (takes > 100000)
            std::abort();
        else
            decoder.take();
    return 0;
}
