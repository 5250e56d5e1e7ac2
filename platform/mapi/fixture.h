// Builds a MAPI profile from a small text description, for tests and the demo. One statement a
// line, fields separated by "|", "#" starts a comment line:
//   store <name> [| default]
//   folder <path below the top of the store> [|
//   inbox|outbox|wastebasket|sentmail|calendar|contacts] contact <folder path> | <display name> [|
//   key=value ...]
//       keys: email, addrtype, mobile, car, home, home2, business, business2,
//             proxy (";"-separated), subject (normalized subject), class
//   distlist <folder path> | <name> | members=<name>;<name>;oneoff:<name>:<type>:<address>
//   item <folder path> | <message class> [| key=value ...]
//       keys: subject, body, flags (decimal), associated (1), read (1)
// Folder paths use "/" below the store's "Top of Personal Folders"; statements after a store
// line belong to it. Members name contacts or lists of the same store (a list may name itself).
#pragma once

#include <string>

namespace platform::mapi {

// Creates (or replaces) the profile's database from the description. False with a message
// naming the line when the description is wrong.
bool LoadFixture(const std::string& profile, const std::string& text, std::string* error);
bool LoadFixtureFile(const std::string& profile, const std::string& path, std::string* error);
// The fixture every subsystem shares: platform/mapi/fixtures/standard.profile.
std::string StandardFixturePath();

}  // namespace platform::mapi
