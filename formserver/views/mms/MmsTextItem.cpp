/*
 * Turns a page's text into a base64 MIME part and predicts that part's size. SetText stores the
 * text and measures it at once, while WriteMimePartAs encodes afresh into a local string and does
 * not read what Encode stored.
 */
#include "formserver/views/mms/MmsTextItem.h"

#include <algorithm>
#include <climits>
#include "formserver/views/mms/Mm7Writer.h"

#include "platform/framework/atl_base64.h"

MmsTextItem::MmsTextItem() {
  m_contentId = "text.txt";
  m_contentType = "text/plain";
}

void MmsTextItem::SetText(const std::string& text, const std::string& contentId) {
  m_text = text;
  // Must come before the measuring: the id appears four times in the header, so each of its
  // characters adds four bytes.
  SetContentId(contentId);
  m_size = MeasureSize();
}

std::string MmsTextItem::Header(const std::string& boundary, const std::string& contentId) const {
  return "\n--" + boundary + "\nContent-ID: " + contentId + "\nContent-Location: " + contentId +
         "\nContent-Type: text/plain; charset=\"" + m_charset + "\"; name=" + contentId +
         "\nContent-Disposition: attachment; filename=" + contentId +
         "\nContent-Transfer-Encoding: base64\n\n";
}

std::string MmsTextItem::WriteMimePartAs(const std::string& boundary,
                                         const std::string& contentId) const {
  std::string body;
  EncodeBase64(reinterpret_cast<const std::uint8_t*>(m_text.data()), m_text.size(), body);
  return Header(boundary, contentId) + body + "\n";
}

bool MmsTextItem::Encode() {
  return EncodeBase64(reinterpret_cast<const std::uint8_t*>(m_text.data()), m_text.size(),
                      m_encodedData);
}

double MmsTextItem::MeasureSize() const {
  if (m_text.empty()) return 0;
  // The extra 1 is the line break WriteMimePartAs puts after the body.
  const std::size_t header = Header(Mm7Writer::kSoapBoundary, m_contentId).size() + 1;
  // The cap keeps the length within int, even after base64 has grown it by a third; a longer text
  // is measured as if cut there.
  return static_cast<double>(header) + Base64EncodeGetRequiredLength(static_cast<int>(
                                           std::min<std::size_t>(m_text.size(), INT_MAX / 3)));
}

std::unique_ptr<MmsMediaItem> MmsTextItem::Clone() const {
  return std::make_unique<MmsTextItem>(*this);
}
