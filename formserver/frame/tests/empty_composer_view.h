// Test support: a composer view with nothing in it, for tests and probes of the frame around it.
#pragma once

#include <string>

#include "formserver/views/KrComposerView.h"
#include "platform/framework/afx_frame.h"

class CEmptyComposer : public CView, public KrComposerView {
 public:
  Kind GetComposerKind() const override { return kSmsView; }
  int IsModified() override { return 0; }
  int OnPreSubmit() override { return 0; }
  int GetOriginator(std::string&) override { return 0; }
  int GetRecipientList(std::string&, std::string&, std::string&, int&, int&) override { return -1; }
  int GetMessageText(std::string&) override { return 0; }
  DECLARE_DYNCREATE(CEmptyComposer)
};
