// Checks a deliverable's linked resource table against rows taken from the system's description:
// resources by type and id, strings by text, dialog controls by id, class and style bits.
// Header only: a lint test links kr_resources and its deliverable's table.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/resources/resources.h"
#include "platform/resources/templates.h"

namespace platform::testing {

struct ResourceRow {
  WORD type;
  WORD id;
};

struct StringRow {
  UINT id;
  std::string text;
};

struct ControlRow {
  WORD dialog;
  DWORD control;
  std::string window_class;  // compared without regard to case; predefined atoms by name
  DWORD style_bits;          // every one of these must be set
};

inline void ExpectResources(HMODULE module, const std::vector<ResourceRow>& rows) {
  for (const auto& row : rows)
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(row.id), MAKEINTRESOURCEA(row.type)), nullptr)
        << "type " << row.type << " id " << row.id << " is missing";
}

inline void ExpectStrings(HMODULE module, const std::vector<StringRow>& rows) {
  for (const auto& row : rows) {
    std::string buffer(row.text.size() + 2, '\0');
    const int n = LoadStringA(module, row.id, buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(std::string(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0), row.text)
        << "string " << row.id;
  }
}

inline void ExpectControls(HMODULE module, const std::vector<ControlRow>& rows) {
  auto same = [](std::string a, std::string b) {
    for (auto* s : {&a, &b})
      for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a == b;
  };
  for (const auto& row : rows) {
    DWORD size = 0;
    const void* bytes =
        resources::FindResourceBytes(module, RT_DIALOG, MAKEINTRESOURCEA(row.dialog), &size);
    auto dialog = bytes ? resources::DecodeDialog(bytes, size) : std::nullopt;
    ASSERT_TRUE(dialog) << "dialog " << row.dialog;
    const resources::DialogItem* found = nullptr;
    for (const auto& item : dialog->items)
      if (item.id == row.control) found = &item;
    ASSERT_NE(found, nullptr) << "dialog " << row.dialog << " control " << row.control;
    const std::string cls = found->window_class.name.empty()
                                ? resources::PredefinedClassName(found->window_class.id)
                                : found->window_class.name;
    EXPECT_TRUE(same(cls, row.window_class))
        << "dialog " << row.dialog << " control " << row.control << " is a " << cls;
    EXPECT_EQ(found->style & row.style_bits, row.style_bits)
        << "dialog " << row.dialog << " control " << row.control << " style " << std::hex
        << found->style;
  }
}

}  // namespace platform::testing
