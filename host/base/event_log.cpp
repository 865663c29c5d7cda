#include "host/event_log.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "host/base/host_lock.h"
#include "host/base/regular_file.h"

namespace host::log {
namespace {

struct Log {
    std::mutex lock;
    std::deque<Event> records;  // the latest `limit`
    std::size_t limit = 0;
    std::FILE* file = nullptr;
};

Log& theLog() {
    static Log* log = new Log;  // outlives every thread that may still record at exit
    return *log;
}

}  // namespace

void record(std::string type, nlohmann::json data) {
    HostLockRegion noKill;  // the file write is a cancellation point, under the log's lock
    Log& log = theLog();
    std::lock_guard guard(log.lock);
    if (log.file) {
        nlohmann::json line = data.is_object() ? data : nlohmann::json{{"value", data}};
        line["event"] = type;
        std::string text = line.dump() + "\n";
        std::fwrite(text.data(), 1, text.size(), log.file);
        std::fflush(log.file);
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
    if (log.file)
        std::fclose(log.file);
    log.file = nullptr;
    if (path.empty())
        return true;
    std::string why;
    log.file = openRegularFile(path, FileUse::append, why);
    return log.file != nullptr;
}

}  // namespace host::log
