// The rows of the language-file template: every key of the text table with its English default,
// in file order, grouped under section titles. It is also the reference list of the texts a user
// can see. A language file made from it is read by CBranding::GetText.
#pragma once

#include <cstddef>

struct LanguageTemplateRow {
  const char* section;  // a section title, or null for an entry
  const char* key;      // an entry with an empty key writes nothing
  const char* defaultText;
  const char* comment;  // written in place of the default on the comment line when not empty
  const char* fourth;   // kept with the row, never written
};

// The 459 rows in file order.
const LanguageTemplateRow* GetLanguageTemplateRows(size_t* count);

// Addresses and notices that an installation supplies: the rows that name the maker, its web
// pages and the refill page take these values.
struct InstallationText {
  const char* name;
  const char* value;
};
const InstallationText* GetInstallationTexts(size_t* count);
