// The options sheet's SMS page: how a message longer than one SMS is sent, and the signature
// appended to a reply to a mobile number and to an inbox. "Signatures..." opens the signature
// manager; the lists are filled again afterwards, so the stored choices stay selected while their
// signatures exist.
#pragma once

#include <functional>

#include "common/krserver/ui/CLabelStatic.h"
#include "common/krserver/ui/options/OptionsPage.h"

class CProp_SMS : public COptionsPage {
 public:
  CProp_SMS();

  // Runs the signature manager with the page as parent and answers its result.
  void SetSignatureManager(std::function<INT_PTR(HWND parent)> run) { m_manager = std::move(run); }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  DECLARE_MESSAGE_MAP()

 private:
  void FillSignatureLists();
  DWORD SelectedId(int list) const;
  void StoreSignatureChoices();
  void OnChanged();
  void OnSignatures();

  std::function<INT_PTR(HWND)> m_manager;
  CLabelStatic m_formatLabel;
  CLabelStatic m_signaturesLabel;
};
