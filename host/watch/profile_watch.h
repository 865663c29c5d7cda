// The companion driver's settings signal on a desktop that has no such driver: the user
// profile watched, so that a change another writer makes to the server's sections (a text
// editor, crudini, ambidexctl) posts "\SEM32\AUXPTR\MAIN". A burst of changes gives one post;
// this process's own writes post nothing.
//
// No thread of its own: the watch is an inotify descriptor on the profile's folder, read
// without waiting whenever the semaphore is queried. The polling loop queries it after every
// pause, so a change is seen within one pause (half a second at rest).
#pragma once

#include <string>
#include <vector>

namespace host::watch {

// Creates the semaphore if nobody has yet and starts watching the user profile
// (host::profile::userProfilePath(), looked up again at every check) for changes to
// `sections`. False when the semaphore could not be made; the server then runs without the
// signal, as it does without the companion driver.
bool startProfileWatch(std::vector<std::string> sections);
void stopProfileWatch();

// Changes are folded together until they stop: a check that finds nothing new for kQuietMs, or
// a file that has not been written for kQuietMs, posts; a stream of changes that never stops
// posts once its first unposted change is kMaxDelayMs old (real milliseconds).
constexpr int kQuietMs = 100;
constexpr int kMaxDelayMs = 500;

// What a query does, for tests: reads the watch and posts if a change is due. True when it
// posted.
bool checkProfileWatch();

}  // namespace host::watch
