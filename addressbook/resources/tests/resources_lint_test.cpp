#include <gtest/gtest.h>

#include "addressbook/resources/resource.h"
#include "platform/testing/resource_lint.h"

namespace {

using namespace platform::testing;

TEST(AddressBookResources, StringsAndPictures) {
  ExpectStrings(nullptr, {{100, "KrAddressBook"}});
  ExpectResources(nullptr, {{2, 130}});
}

TEST(AddressBookResources, Dialogs) {
  // The viewer and the number selection.
  ExpectResources(nullptr, {{5, 137}, {5, 202}});
}

}  // namespace
