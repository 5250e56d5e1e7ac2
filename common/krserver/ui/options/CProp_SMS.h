// The options sheet's SMS page: how a message longer than one SMS is sent, and the signature
// appended to a reply to a mobile number and to an inbox. "Signatures..." opens the signature
// manager; the lists are filled again afterwards, so the stored choices stay selected while their
// signatures exist.
#pragma once

#include "common/krserver/ui/CLabelStatic.h"
#include "common/krserver/ui/options/OptionsPage.h"

class CProp_SMS : public COptionsPage {
 public:
  CProp_SMS();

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

  CLabelStatic m_formatLabel;
  CLabelStatic m_signaturesLabel;
};
