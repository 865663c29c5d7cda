/*
 * Runs a group of profile calls against one in-memory copy of the file and writes the result back
 * at most once. transact publishes the copy in a thread-local pointer, where transactionCopy finds
 * it by path while the body runs. A committing run goes through updateProfileFile, which may run
 * the body again on a fresh copy, so the body must tolerate repetition. A process-wide counter
 * marks writes under way, and an observer hears of completed ones.
 */
#include "host/profile/profile_transaction.h"

#include <atomic>
#include <cstdio>

#include "host/profile.h"
#include "host/profile/profile_file.h"

namespace host::profile {
namespace {

struct Transaction {
    std::string path;
    ini::IniFile* copy;
};

thread_local Transaction* current = nullptr;
std::atomic<WriteObserver> observer{nullptr};
std::atomic<int> writesUnderWay{0};

// Sets the thread's transaction for one scope, whichever way the scope is left.
class CurrentTransaction {
  public:
    explicit CurrentTransaction(Transaction& t) : saved_(current) { current = &t; }
    // Restoring the saved pointer lets a transaction on a second file nest inside one on the
    // first.
    ~CurrentTransaction() { current = saved_; }
    CurrentTransaction(const CurrentTransaction&) = delete;
    CurrentTransaction& operator=(const CurrentTransaction&) = delete;

  private:
    Transaction* saved_;
};

}  // namespace

ini::IniFile* transactionCopy(const std::string& path) {
    return current && current->path == path ? current->copy : nullptr;
}

void setWriteObserver(WriteObserver o) {
    observer = o;
}

OwnWrite::OwnWrite() {
    // A count, not a flag: with two threads writing, the first to finish leaves 1, still under
    // way.
    ++writesUnderWay;
}

OwnWrite::~OwnWrite() {
    --writesUnderWay;
}

bool ownWriteUnderWay() {
    return writesUnderWay.load() > 0;
}

bool writeObserved() {
    return observer.load() != nullptr;
}

void notifyWrite(const std::string& path, const std::string& before, const std::string& after) {
    // Loaded once, so clearing the observer between test and call cannot produce a null call.
    if (WriteObserver o = observer.load())
        o(path, before, after);
}

bool transact(HINI hini, const std::function<void()>& body, bool commit) {
    auto path = pathOfHandle(hini);
    if (!path || path->empty())
        return false;
    if (transactionCopy(*path)) {
        // The outer call decides the outcome: a committing call nested in a read-only one is
        // discarded with its copy.
        body();  // already inside one on this file: the calls go to its copy
        return true;
    }
    if (!commit) {
        // A consistent read needs no lock: a reader always sees a whole file.
        ReadResult file = readProfileFile(*path);
        if (!file.text) {
            std::fprintf(stderr, "Ambidex: cannot read profile %s: %s\n", path->c_str(),
                         file.error.c_str());
            return false;
        }
        ini::IniFile copy = ini::IniFile::parse(file.text);
        Transaction t{*path, &copy};
        CurrentTransaction scope(t);
        body();
        return true;
    }

    std::shared_ptr<const std::string> before;
    bool ran = false;
    Written written;
    OwnWrite underWay;
    bool ok = updateProfileFile(
        *path,
        [&](const std::string& target) -> Edit {
            ReadResult file = readProfileFile(target);
            if (!file.text)
                return {std::nullopt, file.error, std::nullopt, nullptr};
            // Replaced on each attempt, so the observer gets the text the final write was made
            // from.
            before = file.text;
            ini::IniFile copy = ini::IniFile::parse(file.text);
            {
                // Keyed by the handle's path, not the link-resolved target, because lookups
                // compare that path.
                Transaction t{*path, &copy};
                CurrentTransaction scope(t);
                body();
            }
            ran = true;
            std::string text = copy.serialise();
            if (text == *before)
                return {};  // nothing changed: the file stays as it is
            return {std::move(text), {}, file.stamp, file.text};
        },
        &written);
    // An unchanged text leaves written.text null, so success then brings no notification.
    if (ok && written.text)
        notifyWrite(*path, *before, *written.text);
    return ok && ran;
}

}  // namespace host::profile
