#include <gtest/gtest.h>

#include "formserver/resources/resource.h"
#include "platform/testing/resource_lint.h"

namespace {

using namespace platform::testing;

constexpr WORD kIcon = 14, kBitmap = 2;

TEST(FormServerResources, Strings) {
  ExpectStrings(nullptr, {{100, "Brevix Outlook"},
                          {101, "0 [1]"},
                          {102, "Total SMS:"},
                          {103, "0"},
                          {104, "Characters:"},
                          {105, "0 SMS"},
                          {106, "Balance:"},
                          {8000, "The method succeeded."},
                          {8001, "The RPC run-time libraries failed."},
                          {8002, "There was an error during a call to the operating system."},
                          {8003, "An unknown error has occured."}});
}

TEST(FormServerResources, Pictures) {
  ExpectResources(nullptr,
                  {{kIcon, 100},   {kIcon, 101},   {kIcon, 129},   {kIcon, 133},   {kIcon, 2001},
                   {kIcon, 2002},  {kIcon, 2003},  {kIcon, 2004},  {kIcon, 3005},  {kIcon, 265},
                   {kIcon, 3040},  {kIcon, 3041},  {kIcon, 3042},  {kIcon, 3043},  {kIcon, 3049},
                   {kIcon, 3029},  {kIcon, 3037},  {kIcon, 3019},  {kIcon, 3032},  {kIcon, 3033},
                   {kIcon, 3034},  {kIcon, 3035},  {kIcon, 3036},  {kIcon, 262},   {kIcon, 258},
                   {kIcon, 263},   {kIcon, 257},   {kIcon, 277},   {kIcon, 287},   {kIcon, 288},
                   {kIcon, 290},   {kIcon, 268},   {kIcon, 269},   {kIcon, 293},   {kBitmap, 130},
                   {kBitmap, 133}, {kBitmap, 134}, {kBitmap, 135}, {kBitmap, 136}, {kBitmap, 3021},
                   {kBitmap, 286}});
}

}  // namespace
