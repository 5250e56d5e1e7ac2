/*
 * Builds the fixture text by plain concatenation, with contact names and numbers derived from the
 * index alone, so equal options give equal text and a test can recompute what a contact holds.
 */
#include "addressbook/testing/ContactFixture.h"

#include <cstdio>

namespace abtesting {

namespace {

std::string Number(const char* prefix, int index) {
  char text[48];
  // Zero-padded to seven digits: index 42 with the mobile prefix gives "+46 70 0000042".
  std::snprintf(text, sizeof(text), "%s%07d", prefix, index);
  return text;
}

}  // namespace

std::string ContactName(int index) {
  char text[32];
  std::snprintf(text, sizeof(text), "Contact %06d", index);
  return text;
}

std::string MobileNumber(int index) {
  return Number("+46 70 ", index);
}
std::string BusinessNumber(int index) {
  return Number("+46 8 ", index);
}
std::string HomeNumber(int index) {
  return Number("+46 31 ", index);
}

std::string MakeContactStatements(const ContactFixtureOptions& options) {
  std::string text;
  text.reserve(static_cast<size_t>(options.contacts) * 96);
  std::string members;
  for (int i = 1; i <= options.contacts; ++i) {
    text += "contact " + options.folder + " | " + ContactName(i);
    // The zero test comes first because a modulo by zero is undefined. With the default 10,
    // contact 6 gets all three numbers and contact 10 none.
    if (options.withoutNumberEvery == 0 || i % options.withoutNumberEvery != 0) {
      text += " | mobile=" + MobileNumber(i);
      if (i % 2 == 0) text += " | business=" + BusinessNumber(i);
      if (i % 3 == 0) text += " | home=" + HomeNumber(i);
    }
    text += "\n";
    if (!members.empty()) members += ";";
    members += ContactName(i);
    // With listEvery 50, List 2 holds contacts 51 to 100; of 120 contacts, the last 20 land in no
    // list.
    if (options.listEvery > 0 && i % options.listEvery == 0) {
      text += "distlist " + options.folder + " | List " + std::to_string(i / options.listEvery) +
              " | members=" + members + "\n";
      members.clear();
    }
  }
  return text;
}

std::string MakeContactFixture(const ContactFixtureOptions& options) {
  std::string text = "store Personal Folders | default\nfolder Inbox | inbox\n";
  text += "folder " + options.folder + " | contacts\n";
  return text + MakeContactStatements(options);
}

}  // namespace abtesting
