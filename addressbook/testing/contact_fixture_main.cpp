// Writes a generated address book in the MAPI fixture text format to standard output:
//   kr_ab_fixturegen <contacts> [<folder>]
#include <cstdio>
#include <cstdlib>

#include "addressbook/testing/ContactFixture.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::atoi(argv[1]) < 0) {
    std::fprintf(stderr, "usage: kr_ab_fixturegen <contacts> [<folder>]\n");
    return 2;
  }
  abtesting::ContactFixtureOptions options;
  options.contacts = std::atoi(argv[1]);
  if (argc > 2) options.folder = argv[2];
  const std::string text = abtesting::MakeContactFixture(options);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
