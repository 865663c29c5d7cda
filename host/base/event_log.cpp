#include "host/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "host/base/host_lock.h"
#include "host/base/regular_file.h"

namespace host::log {
namespace {

// A record the same as the one before it (a resting device polled thousands of times a
// second) is not written again: one "repeated" line after it counts the copies, rewritten
// in place as the count grows, so the file is right at every moment, even after a kill.
// Lines are appended, so that other processes writing the same file (programs a scenario
// runs) never overwrite them.
struct Log {
    std::mutex lock;
    std::deque<Event> records;  // the latest `limit`
    std::size_t limit = 0;
    int fd = -1;                // O_APPEND
    int rewrite = -1;           // the same file without O_APPEND, for the count's rewrites
    std::string last;           // the last line written but the count
    std::uint64_t repeats = 0;  // copies of it since
    off_t repeatAt = -1;        // where its count line starts
};

bool writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Fixed width, so that a larger count overwrites a smaller one; JSON allows the spaces.
std::string repeatLine(std::uint64_t count) {
    char text[64];
    std::snprintf(text, sizeof text, "{\"event\":\"repeated\",\"count\":%-20llu}\n",
                  static_cast<unsigned long long>(count));
    return text;
}

void writeLine(Log& log, std::string text) {
    if (text == log.last && log.rewrite >= 0) {
        ++log.repeats;
        const std::string line = repeatLine(log.repeats);
        if (log.repeatAt < 0) {
            // An append leaves the offset at the end of what it wrote, whatever others
            // appended since.
            if (writeAll(log.fd, line))
                log.repeatAt = ::lseek(log.fd, 0, SEEK_CUR) - static_cast<off_t>(line.size());
        } else {
            (void)!::pwrite(log.rewrite, line.data(), line.size(), log.repeatAt);
        }
        return;
    }
    writeAll(log.fd, text);
    log.last = std::move(text);
    log.repeats = 0;
    log.repeatAt = -1;
}

Log& theLog() {
    static Log* log = new Log;  // outlives every thread that may still record at exit
    return *log;
}

}  // namespace

void record(std::string type, nlohmann::json data) {
    HostLockRegion noKill;  // the file write is a cancellation point, under the log's lock
    Log& log = theLog();
    std::lock_guard guard(log.lock);
    if (log.fd >= 0) {
        nlohmann::json line = data.is_object() ? data : nlohmann::json{{"value", data}};
        line["event"] = type;
        writeLine(log, line.dump() + "\n");
    }
    if (log.limit == 0)
        return;
    if (log.records.size() >= log.limit)
        log.records.pop_front();
    log.records.push_back({std::move(type), std::move(data)});
}

void keepInMemory(std::size_t limit) {
    Log& log = theLog();
    std::lock_guard guard(log.lock);
    log.limit = limit;
    while (log.records.size() > limit)
        log.records.pop_front();
}

std::vector<Event> events(std::string_view type) {
    Log& log = theLog();
    std::lock_guard guard(log.lock);
    if (type.empty())
        return {log.records.begin(), log.records.end()};
    std::vector<Event> out;
    for (const Event& e : log.records)
        if (e.type == type)
            out.push_back(e);
    return out;
}

void clear() {
    Log& log = theLog();
    std::lock_guard guard(log.lock);
    log.records.clear();
    log.records.shrink_to_fit();
}

bool writeTo(const std::string& path) {
    Log& log = theLog();
    std::lock_guard guard(log.lock);
    for (int fd : {log.fd, log.rewrite})
        if (fd >= 0)
            ::close(fd);
    log.fd = log.rewrite = -1;
    log.last.clear();
    log.repeats = 0;
    log.repeatAt = -1;
    if (path.empty())
        return true;
    std::string why;
    std::FILE* file = openRegularFile(path, FileUse::append, why);
    if (!file)
        return false;
    log.fd = ::dup(::fileno(file));
    std::fclose(file);
    if (log.fd < 0)
        return false;
    ::fcntl(log.fd, F_SETFD, FD_CLOEXEC);
    // Without a second way into the very same file, repeats are written out in full.
    const int again = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat a {
    }, b{};
    if (again >= 0 && ::fstat(again, &a) == 0 && ::fstat(log.fd, &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        log.rewrite = again;
    else if (again >= 0)
        ::close(again);
    return true;
}

bool wanted() {
    Log& log = theLog();
    std::lock_guard guard(log.lock);
    return log.fd >= 0 || log.limit != 0;
}

}  // namespace host::log
