// The options sheet's Debug page (shown only when the debug value "PPage" is set): the engine's
// cached messages, one row each, for diagnosis. Stores nothing.
//
// Filling a long list lets the sheet go on drawing between rows. Meanwhile Refresh is disabled, so
// a second fill can't start inside the first; the cache is fetched again for every row, and the
// fill stops when the engine has gone (or the sheet closed).
#pragma once

#include <functional>

#include "common/krserver/ui/options/OptionsPage.h"
#include "platform/framework/afx_controls.h"

class CMsgCache;

class CProp_Debug : public COptionsPage {
 public:
  CProp_Debug();

  void SetCacheSource(std::function<CMsgCache*()> source) { m_cache = std::move(source); }
  // Rows added by the fills so far (tests watch a fill happen once).
  int Fills() const { return m_fills; }

 protected:
  BOOL OnInitDialog() override;
  DECLARE_MESSAGE_MAP()

 private:
  void Refresh();
  CMsgCache* Cache() const { return m_cache ? m_cache() : nullptr; }

  std::function<CMsgCache*()> m_cache;
  CListCtrl m_list;
  bool m_filling = false;
  int m_fills = 0;
};
