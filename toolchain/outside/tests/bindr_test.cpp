#include <gtest/gtest.h>

#include "outside_harness.h"

namespace outsidetest {
namespace {

TEST(Bindr, Placeholder) {}

}  // namespace
}  // namespace outsidetest
