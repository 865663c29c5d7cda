/*
 * Holds the one function pointer through which a seam without a backend reaches the start-up step.
 */
#include "host/base/backend_choice.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

// Constant-initialized, so a registration made by another file's static initializer is not
// overwritten afterwards.
std::atomic<BackendChooser> chooser{nullptr};

}  // namespace

void setBackendChooser(BackendChooser c) {
    chooser.store(c);
}

bool chooseBackend(Seam seam) {
    BackendChooser c = chooser.load();
    if (!c)
        return false;
    c(seam);
    return true;
}

void missingBackend(const char* seam) {
    std::fprintf(stderr, "Ambidex: the host has no %s backend\n", seam);
    std::abort();
}

}  // namespace host
