// The core's platform interfaces on POSIX: threads with the stack asked for,
// random bytes, libraries opened by name, the running program's path.
#include "posix/system.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "posix/thread_stack.h"

namespace velarix {
namespace {

// The three sizes, 1, 8 and 32 MiB, cannot all equal one default, so an implementation that
// ignores the request fails in at least two rounds.
TEST(PosixProcess, RunsWorkOnAThreadOfItsOwnWithTheStackAsked) {
  for (std::size_t asked : {std::size_t{1} << 20, std::size_t{8} << 20, std::size_t{32} << 20}) {
    std::size_t stack = 0;
    bool other_thread = false;
    const pthread_t caller = pthread_self();
    // The work writes to locals by reference and they are read right after the call, so
    // run_with_stack has to finish the work before it returns.
    ASSERT_TRUE(this_process().run_with_stack(asked, [&] {
      other_thread = !pthread_equal(pthread_self(), caller);
      stack = testing::this_thread_stack();
    }));
    EXPECT_TRUE(other_thread);
    EXPECT_EQ(stack, asked);
  }
}

TEST(PosixProcess, AStackItCannotGiveRunsNothing) {
  bool ran = false;
  // One byte is below the smallest stack POSIX threads accept, so no thread can be made; the work
  // must not fall back to the caller's stack.
  EXPECT_FALSE(this_process().run_with_stack(1, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(PosixRandom, FillsEveryByte) {
  // 64 bytes all zero from a working source: about 2^-512.
  std::array<std::uint8_t, 64> a{}, b{};
  system_random().fill(a);
  system_random().fill(b);
  EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](std::uint8_t x) { return x != 0; }));
  // A source that wrote one fixed pattern would pass the check above; two fills that differ rule
  // that out.
  EXPECT_NE(a, b);
}

TEST(PosixLibraryLoader, OpensByNameAndFindsSymbols) {
  LibraryLoader& loader = system_libraries();
  Result<void*> libc = loader.open("libc.so.6", "cannot load the C library");
  ASSERT_TRUE(libc.ok());
  EXPECT_NE(loader.symbol(libc.value(), "getpid"), nullptr);
  EXPECT_EQ(loader.symbol(libc.value(), "velarix_no_such_symbol"), nullptr);
  Result<void*> absent = loader.open("libvelarix-absent.so.9", "cannot load the absent library");
  ASSERT_FALSE(absent.ok());
  // The error carries the caller's own text, not the dynamic linker's.
  EXPECT_EQ(absent.error().message, "cannot load the absent library");
}

TEST(PosixProcess, NamesTheRunningProgram) {
  EXPECT_EQ(running_program(), std::filesystem::canonical("/proc/self/exe").string());
}

}  // namespace
}  // namespace velarix
