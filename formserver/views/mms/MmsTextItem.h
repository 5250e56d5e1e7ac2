// The text of an MMS page: a text/plain part in the process's charset, its base64 made at every
// write, its size worked out from the text's length without encoding.
#pragma once

#include "formserver/views/mms/MmsMediaItem.h"

class MmsTextItem : public MmsMediaItem {
 public:
  MmsTextItem();

  const std::string& GetText() const { return m_text; }
  // Stores the text and the cleaned content id and caches the size (0 for an empty text).
  void SetText(const std::string& text, const std::string& contentId);

  std::string WriteMimePartAs(const std::string& boundary,
                              const std::string& contentId) const override;
  bool Encode() override;
  // The part's header with an empty body plus the room base64 needs for the text's length.
  double MeasureSize() const override;
  std::unique_ptr<MmsMediaItem> Clone() const override;

 private:
  std::string Header(const std::string& boundary, const std::string& contentId) const;

  std::string m_text;
};
