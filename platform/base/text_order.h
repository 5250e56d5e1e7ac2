// The sorting lists' text order as a key: a byte string whose plain order (std::string's
// compare) is CompareTextNoCase1252's, so a long list is sorted by making each key once rather
// than two for every comparison.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string SortKeyNoCase1252(std::string_view text);

}  // namespace platform
