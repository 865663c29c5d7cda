// The guest as the tests find it and change it: bounded waits, udev rules of the run's own,
// users and groups, processes run as another user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace guest {

// Polls done every 2 ms until it holds or the time is up.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// udev: a rule file of this run's own (removed by the returned guard), reload, settle.
class UdevRule {
  public:
    UdevRule(std::string file, const std::string& text);
    ~UdevRule();

  private:
    std::string path_;
};
void udevSettle();
// Runs udev's rules again for one input device (eventN), as a rule change would.
void udevRetrigger(const std::string& sysName);

// A group of this guest's own (created if missing); its id.
unsigned ensureGroup(const std::string& name);
// A user of this guest's own, in the given supplementary groups (created if missing).
unsigned ensureUser(const std::string& name);

// Runs body in a child process under uid with exactly these groups; its exit status (the
// body's return value), or -1 when it died. The child's standard error goes to errText.
int runAs(unsigned uid, std::vector<unsigned> groups, const std::function<int()>& body,
          std::string* errText = nullptr);

// Starts argv under uid (with the groups a login gives it) with exactly env, output to logFile; its
// pid.
pid_t spawnAs(unsigned uid, const std::vector<std::string>& argv,
              const std::vector<std::string>& env, const std::string& logFile);

}  // namespace guest
