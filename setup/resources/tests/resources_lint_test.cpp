/*
 * Checks that the installer's resources hold its name string, two icon groups (type 14) and four
 * bitmaps (type 2).
 */
#include <gtest/gtest.h>

#include "platform/testing/resource_lint.h"
#include "setup/resources/resource.h"

namespace {

using namespace platform::testing;

TEST(InstallerResources, StringsAndPictures) {
  ExpectStrings(nullptr, {{101, "Extension Installer"}});
  ExpectResources(nullptr, {{14, 101}, {14, 102}, {2, 201}, {2, 202}, {2, 203}, {2, 204}});
}

}  // namespace
