// Generated address books for the tests and the benchmark: N contacts with mobile, business and
// home numbers (a few without any) and some distribution lists, in the MAPI fixture text format.
#pragma once

#include <string>

namespace abtesting {

struct ContactFixtureOptions {
  int contacts = 100;
  // Folder below the store's top ("Contacts" is marked as the contacts folder).
  std::string folder = "Contacts";
  // One distribution list per this many contacts (0: none); each holds the contacts before it.
  int listEvery = 50;
  // Every this-many-th contact has no number at all (0: every contact has numbers).
  int withoutNumberEvery = 10;
};

// The contact's display name and its numbers as the generator writes them.
std::string ContactName(int index);
std::string MobileNumber(int index);
std::string BusinessNumber(int index);
std::string HomeNumber(int index);

// A whole fixture: a default store, the Inbox, the folder and its contents.
std::string MakeContactFixture(const ContactFixtureOptions& options);
// Only the statements of the folder's contents (to append to another fixture that has the folder).
std::string MakeContactStatements(const ContactFixtureOptions& options);

}  // namespace abtesting
