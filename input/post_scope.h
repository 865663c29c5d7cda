// The input thread's side of handing windows over between threads: a scope reads a window
// reference once and holds the server thread's SetWindows until the posts made through it
// are done, so a post never reaches a window the server thread is destroying.
#pragma once

#include "input/second_pointer.h"

class SecondPointer::PostScope {
  public:
    PostScope(SecondPointer& device, const std::atomic<LiteWindow*>& ref) : device_(device) {
        device_.postsUnderWay.fetch_add(1);  // before the load: SetWindows must see it
        window = ref.load();
    }
    ~PostScope() { device_.postsUnderWay.fetch_sub(1); }
    PostScope(const PostScope&) = delete;
    PostScope& operator=(const PostScope&) = delete;

    LiteWindow* window;  // null when none is set

  private:
    SecondPointer& device_;
};
