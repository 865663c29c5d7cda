// A growable ring of messages owned by one thread: push at the back, take from anywhere.
// Posted messages are nearly always taken from the front, so that is the fast case.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace host::win {

template <class T>
class Ring {
  public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

    T& at(std::size_t i) { return slots_[(head_ + i) & (slots_.size() - 1)]; }

    void push(const T& value) {
        if (count_ == slots_.size())
            grow();
        slots_[(head_ + count_) & (slots_.size() - 1)] = value;
        ++count_;
    }

    // Removes element i, keeping the order of the others.
    void erase(std::size_t i) {
        if (i == 0) {
            head_ = (head_ + 1) & (slots_.size() - 1);
        } else {
            for (std::size_t k = i; k + 1 < count_; ++k)
                at(k) = at(k + 1);
        }
        --count_;
    }

    template <class Pred>
    void removeIf(Pred pred) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count_; ++i)
            if (!pred(at(i)))
                at(kept++) = at(i);
        count_ = kept;
    }

  private:
    void grow() {
        std::vector<T> bigger(slots_.empty() ? 64 : slots_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i)
            bigger[i] = at(i);
        slots_ = std::move(bigger);
        head_ = 0;
    }

    std::vector<T> slots_;  // size is zero or a power of two
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace host::win
