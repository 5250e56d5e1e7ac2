// The options sheet's MMS page: the defaults a new MMS starts with (size limit, picture quality,
// picture size, slide duration).
//
// Typed numbers are kept in range when stored: a size below 10 KB (or text that is no number)
// becomes 10, above the maximum the maximum; a duration becomes 1 to 999 seconds.
#pragma once

#include "common/krserver/ui/CLabelStatic.h"
#include "common/krserver/ui/options/OptionsPage.h"

class CProp_MMS : public COptionsPage {
 public:
  static constexpr DWORD kMinSizeKb = 10;

  CProp_MMS();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  DWORD Number(int id) const;
  void OnSizeChanged();
  void OnDurationChanged();

  CLabelStatic m_labels[4];
  DWORD m_loadedSize = 0;
  DWORD m_loadedDuration = 0;
  bool m_loading = false;
};
