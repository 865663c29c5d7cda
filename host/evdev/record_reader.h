// Reads one device's input_event records from its file descriptor into a decoder. A device
// node goes through libevdev (grabbed, so the desktop stops moving its own pointer with it,
// and SYN_DROPPED resynchronised from libevdev's key state); anything else - a pipe, a FIFO,
// a recording - is read as a plain stream of records.
#pragma once

#include <libevdev/libevdev.h>

#include <array>
#include <cstddef>
#include <string>

#include "host/evdev/record_decoder.h"

namespace host::evdev {

enum class ReadResult { More, Gone };

class RecordReader {
  public:
    // Takes ownership of fd. For a device node, grab asks for the device to itself.
    static RecordReader open(int fd, bool grab, std::string& error);
    RecordReader() = default;
    RecordReader(RecordReader&& other) noexcept;
    RecordReader& operator=(RecordReader&& other) noexcept;
    ~RecordReader();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool isDevice() const { return device_ != nullptr; }
    bool grabbed() const { return grabbed_; }
    std::string name() const;

    // Prepares the decoder for this source (high-resolution axes, the button query).
    void attach(RecordDecoder& decoder) const;
    // Feeds what is waiting on the descriptor (it never blocks); Gone at end of stream or
    // when the device was unplugged. A stream's end may only show at the next call.
    ReadResult readAvailable(RecordDecoder& decoder);
    void close();

  private:
    ReadResult readStream(RecordDecoder& decoder);
    ReadResult readDevice(RecordDecoder& decoder);

    int fd_ = -1;
    libevdev* device_ = nullptr;
    bool grabbed_ = false;
    // The start of a record not yet complete.
    std::array<char, sizeof(input_event)> partial_{};
    std::size_t partialSize_ = 0;
};

}  // namespace host::evdev
