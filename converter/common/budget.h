// An allowance of work or output, bounded by the input: every converter spends from one (or
// more) so that no file can make it do more than a fixed multiple of its size.
#pragma once

#include <cstddef>

namespace velarix {

class Budget {
 public:
  explicit Budget(size_t allowance) : left_(allowance) {}
  // Spends `n` when that much is left; otherwise spends the rest and answers false, so that
  // nothing more is spent afterwards.
  bool Spend(size_t n) {
    if (n > left_) {
      left_ = 0;
      return false;
    }
    left_ -= n;
    return true;
  }
  bool exhausted() const { return left_ == 0; }

 private:
  size_t left_;
};

}  // namespace velarix
