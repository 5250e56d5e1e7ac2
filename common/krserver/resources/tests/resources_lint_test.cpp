#include <gtest/gtest.h>

#include "common/krserver/resources/resource.h"
#include "platform/testing/resource_lint.h"

namespace {

using namespace platform::testing;

constexpr WORD kIcon = 14, kBitmap = 2, kCursor = 12;

TEST(EngineResources, Pictures) {
  ExpectResources(nullptr, {{kIcon, 203},
                            {kIcon, 205},
                            {kIcon, 206},
                            {kIcon, 208},
                            {kIcon, 209},
                            {kIcon, 210},
                            {kIcon, 211},
                            {kIcon, 212},
                            {kIcon, 213},
                            {kIcon, 214},
                            {kIcon, 217},
                            {kIcon, 224},
                            {kIcon, 232},
                            {kIcon, 233},
                            {kIcon, 234},
                            {kIcon, 237},
                            {kCursor, 228},
                            {kBitmap, 227},
                            {kBitmap, 230}});
}

}  // namespace
