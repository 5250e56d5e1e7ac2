// The painter the welcome and about dialogs share: a picture at the top left, then texts placed
// in the rectangles of a layout file ("firststart.cfg", "about.cfg" in the installation folder),
// so an installation can move them without a new build. Positions 1 to 8 are texts (1 the bold
// title), 9 to 12 links (blue, underlined, opened with a click), 13 to 15 bullets. A missing
// position has an empty rectangle and draws nothing; a link is clickable only once painted.
//
// Runs modally on the thread that opens it.
#pragma once

#include <array>
#include <string>

#include "common/krserver/ui/CCfgFile.h"
#include "platform/framework/afx_dialog.h"

class CLayoutDialog : public CDialog {
 public:
  static constexpr int kFirstLink = 9;
  static constexpr int kLinkCount = 4;

  // Reads the layout file from an absolute installation folder; a file that cannot be read (or
  // no such folder) shows one file-error box and leaves every rectangle empty.
  CLayoutDialog(UINT templateId, HWND parent, const std::string& layoutFile,
                const std::string& pictureFile, WORD pictureResource);
  ~CLayoutDialog() override;

  // The hit area of link 9 + index; empty until painted.
  const RECT& GetLinkRect(int index) const { return m_linkRects[index]; }

 protected:
  enum class Style { kTitle, kNormal, kNormalTabs, kBullet, kLink };
  // The text drawn at a position, and how; empty texts draw nothing.
  virtual std::string TextAt(int position, Style* style) const = 0;
  // The targets of links 9 to 12 (OnInitDialog).
  std::array<std::string, kLinkCount> m_linkTargets;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnPaint();
  int LinkAt(LPARAM lParam) const;

  CCfgFile m_layout;
  std::string m_pictureFile;
  WORD m_pictureResource;
  std::array<RECT, kLinkCount> m_linkRects{};
};
