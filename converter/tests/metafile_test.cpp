#include <gtest/gtest.h>
TEST(Metafile, Placeholder) {}
