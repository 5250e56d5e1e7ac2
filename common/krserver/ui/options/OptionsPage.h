// What the option pages share: the icon beside a section, loaded from the installation's picture
// file or the program's own resource, and freed with the page.
#pragma once

#include <string>

#include "platform/framework/afx_sheet.h"

class COptionsPage : public CPropertyPage {
 public:
  using CPropertyPage::CPropertyPage;
  ~COptionsPage() override;

 protected:
  // Shows the 32 by 32 picture in the icon control `id`.
  void SetSectionIcon(int id, const std::string& file, WORD resource);
  void SetText(int id, const char* key, const char* text);

 private:
  HICON m_icons[4] = {};
};
