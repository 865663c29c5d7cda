/*
 * Feeds input_event records from a descriptor to a decoder along one of two paths, which open()
 * picks once: a character device gets a libevdev handle, and anything else is read as raw bytes.
 * device_ carries that choice, so readAvailable(), name() and attach() test it for null. The
 * reader owns the descriptor and the handle; close() releases both and runs from the destructor,
 * from move assignment and when open() fails after taking the descriptor. attach() lends the
 * decoder a callback into the handle, which must not be called once the reader is closed.
 */
#include "host/evdev/record_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace host::evdev {
namespace {

constexpr std::size_t RECORDS_PER_READ = 64;

}  // namespace

// The descriptor is consumed whatever happens: on failure it is closed and the reader returned is
// not open. On success error is left as it was, so callers test isOpen() and not the text.
RecordReader RecordReader::open(int fd, bool grab, std::string& error) {
    RecordReader reader;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // The text is taken before the close below, which may change errno.
        error = std::strerror(errno);
        ::close(fd);
        return reader;
    }
    // From here close() can undo everything, so the later failures need no cleanup of their own.
    reader.fd_ = fd;
    if (!S_ISCHR(st.st_mode))
        return reader;  // a stream of records
    int rc = libevdev_new_from_fd(fd, &reader.device_);
    if (rc < 0) {
        error = std::string("not an input device (") + std::strerror(-rc) + ")";
        // With no handle made, close() must neither ungrab nor free one; it only closes the
        // descriptor.
        reader.device_ = nullptr;
        reader.close();
        return reader;
    }
    if (grab) {
        rc = libevdev_grab(reader.device_, LIBEVDEV_GRAB);
        if (rc < 0) {
            error = std::string("cannot have it to itself (") + std::strerror(-rc) +
                    "): another program holds it";
            reader.close();
            return reader;
        }
        reader.grabbed_ = true;
    }
    return reader;
}

// The members already hold their defaults, so the close() inside the assignment finds nothing to
// release.
RecordReader::RecordReader(RecordReader&& other) noexcept {
    *this = std::move(other);
}

RecordReader& RecordReader::operator=(RecordReader&& other) noexcept {
    if (this != &other) {
        close();
        // The source is left with -1 and null, so its destructor releases nothing. A half-read
        // record moves along with its length.
        fd_ = std::exchange(other.fd_, -1);
        device_ = std::exchange(other.device_, nullptr);
        grabbed_ = std::exchange(other.grabbed_, false);
        partial_ = other.partial_;
        partialSize_ = std::exchange(other.partialSize_, 0);
    }
    return *this;
}

RecordReader::~RecordReader() {
    close();
}

// Ungrabbing needs the open descriptor and libevdev_free() does not close it, hence the order.
// Every member is reset, so a second call does nothing.
void RecordReader::close() {
    if (device_) {
        // Closing the descriptor ends the grab as well; a killed process loses it that way.
        if (grabbed_)
            libevdev_grab(device_, LIBEVDEV_UNGRAB);
        libevdev_free(device_);
        device_ = nullptr;
    }
    grabbed_ = false;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    partialSize_ = 0;
}

std::string RecordReader::name() const {
    const char* n = device_ ? libevdev_get_name(device_) : nullptr;
    return n ? n : "";
}

void RecordReader::attach(RecordDecoder& decoder) const {
    if (!device_) {
        decoder.setButtonQuery(nullptr);
        return;
    }
    decoder.setHighResolution(libevdev_has_event_code(device_, EV_REL, REL_WHEEL_HI_RES),
                              libevdev_has_event_code(device_, EV_REL, REL_HWHEEL_HI_RES));
    // The callback holds the handle and not this reader, so it still works after the reader is
    // moved, but not after close().
    libevdev* dev = device_;
    decoder.setButtonQuery([dev]() -> std::optional<BYTE> {
        BYTE held = 0;
        for (unsigned code : {BTN_LEFT, BTN_RIGHT})
            if (libevdev_get_event_value(dev, EV_KEY, code))
                held |= buttonBit(code);
        return held;
    });
}

[[gnu::hot]] ReadResult RecordReader::readAvailable(RecordDecoder& decoder) {
    if (fd_ < 0)
        return ReadResult::Gone;
    return device_ ? readDevice(decoder) : readStream(decoder);
}

[[gnu::hot]] ReadResult RecordReader::readStream(RecordDecoder& decoder) {
    char buffer[RECORDS_PER_READ * sizeof(input_event)];
    for (;;) {
        // This is less than one record, so the read below always has room, and a result of 0 can
        // only mean the end. With 24-byte records, 10 bytes kept and 50 read make 60: two records
        // are fed and 12 bytes kept.
        const std::size_t have = partialSize_;
        if (have > 0)
            std::memcpy(buffer, partial_.data(), have);
        ssize_t n = ::read(fd_, buffer + have, sizeof buffer - have);
        if (n == 0)
            return ReadResult::Gone;  // the writer closed the stream
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN ? ReadResult::More : ReadResult::Gone;
        }
        std::size_t total = have + static_cast<std::size_t>(n);
        std::size_t whole = total / sizeof(input_event);
        for (std::size_t i = 0; i < whole; ++i) {
            input_event e;
            // Copied out because the char buffer need not be aligned for an input_event.
            std::memcpy(&e, buffer + i * sizeof e, sizeof e);
            decoder.feed(e);
        }
        partialSize_ = total - whole * sizeof(input_event);
        if (partialSize_ > 0)  // rare: a copy of unknown length is a call into the C library
            std::memcpy(partial_.data(), buffer + whole * sizeof(input_event), partialSize_);
        if (static_cast<std::size_t>(n) < sizeof buffer - have)
            return ReadResult::More;  // it gave less than asked: that was all, for now
    }
}

ReadResult RecordReader::readDevice(RecordDecoder& decoder) {
    for (;;) {
        input_event e;
        int rc = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_NORMAL, &e);
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
            decoder.feed(e);
        } else if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            // SYN_DROPPED: libevdev skips the broken report and hands out the changes that
            // bring its own state up to date. Those only serve libevdev; the decoder then asks
            // it for the buttons held.
            decoder.feed(e);
            do {
                rc = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_SYNC, &e);
            } while (rc == LIBEVDEV_READ_STATUS_SYNC);
            // The changes drained above never reached the decoder, so it gets an empty report as
            // the end of the dropped one. Unless the device is gone, normal reading then goes on.
            input_event report{};
            report.type = EV_SYN;
            report.code = SYN_REPORT;
            decoder.feed(report);
            if (rc == -ENODEV)
                return ReadResult::Gone;
        } else if (rc == -EAGAIN) {
            return ReadResult::More;
        } else if (rc == -EINTR) {
            continue;
        } else {
            return ReadResult::Gone;  // -ENODEV: unplugged
        }
    }
}

}  // namespace host::evdev
