// A second device for benchmarks: a FIFO of input_event records in a folder of its own, with
// a writer end, read the way a device node is (the reader cannot tell them apart but for the
// grab).
#pragma once

#include <fcntl.h>
#include <linux/input.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

struct FifoDevice {
    FifoDevice() {
        char pattern[] = "/tmp/ambidex-bench-XXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/ball";
        mkfifo(path.c_str(), 0600);
    }
    ~FifoDevice() {
        if (fd >= 0)
            close(fd);
        std::filesystem::remove_all(folder);
    }
    FifoDevice(const FifoDevice&) = delete;
    FifoDevice& operator=(const FifoDevice&) = delete;

    void openWriter() { fd = open(path.c_str(), O_WRONLY | O_CLOEXEC); }
    void report(int dx, int dy) {
        input_event e[3]{};
        e[0].type = EV_REL, e[0].code = REL_X, e[0].value = dx;
        e[1].type = EV_REL, e[1].code = REL_Y, e[1].value = dy;
        e[2].type = EV_SYN, e[2].code = SYN_REPORT;
        if (write(fd, e, sizeof e) != sizeof e)
            std::abort();
    }
    std::string folder, path;
    int fd = -1;
};

}  // namespace bench
