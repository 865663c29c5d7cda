// A growable ring of messages owned by one thread: push at the back, take from anywhere.
// Posted messages are nearly always taken from the front, so that is the fast case.
#pragma once

#include <cstddef>
#include <memory>

namespace host::win {

template <class T>
class Ring {
  public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

    T& at(std::size_t i) { return slots_[(head_ + i) & mask_]; }

    void push(const T& value) { append() = value; }

    // A new element at the back, for the caller to fill in place.
    T& append() {
        if (count_ == capacity())
            grow();
        return slots_[(head_ + count_++) & mask_];
    }

    // Removes element i, keeping the order of the others.
    void erase(std::size_t i) {
        if (i == 0) {
            head_ = (head_ + 1) & mask_;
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
    std::size_t capacity() const { return slots_ ? mask_ + 1 : 0; }

    void grow() {
        const std::size_t size = slots_ ? capacity() * 2 : 64;
        std::unique_ptr<T[]> bigger(new T[size]);
        for (std::size_t i = 0; i < count_; ++i)
            bigger[i] = at(i);
        slots_ = std::move(bigger);
        mask_ = size - 1;
        head_ = 0;
    }

    std::unique_ptr<T[]> slots_;  // none, or a power of two of them
    std::size_t mask_ = 0;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace host::win
