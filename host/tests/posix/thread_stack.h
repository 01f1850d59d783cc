// The stack size of the calling thread, as the thread library set it up.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

namespace velarix::testing {

inline std::size_t this_thread_stack() {
  pthread_attr_t attr;
  std::size_t stack = 0;
  EXPECT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  return stack;
}

}  // namespace velarix::testing
