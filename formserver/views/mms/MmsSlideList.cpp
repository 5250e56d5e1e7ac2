/*
 * Keeps the pages and the current index in step, and shares one set of picture options among old
 * and new pages. AddSlide and DeleteCurrentSlide move the index themselves. A reference from
 * GetSlide may stop being valid once a page is added or removed, as the pages live in a vector.
 */
#include "formserver/views/mms/MmsSlideList.h"

#include <algorithm>

#include "platform/xml/com_error.h"

void MmsSlideList::Reset() {
  m_priority = 1;
  m_advanced = 0;
  m_currentIndex = -1;
  m_subject.clear();
  m_slides.clear();
  for (auto& numbers : m_numbers) numbers.clear();
}

int MmsSlideList::AddSlide() {
  m_slides.emplace_back();
  m_currentIndex = GetCount() - 1;
  // A new page starts with its own default options, so the list's must be handed over before a
  // picture is loaded.
  m_slides.back().SetImageOptions(m_quality, m_maxWidth, m_maxHeight, true);
  return m_currentIndex;
}

int MmsSlideList::DeleteCurrentSlide() {
  if (m_currentIndex >= 0 && m_currentIndex < GetCount())
    m_slides.erase(m_slides.begin() + m_currentIndex);
  // After an erase the same index names the following page; it steps back only past the end: index
  // 2 of 3 pages becomes 1, and deleting the sole page gives -1.
  if (m_currentIndex >= GetCount()) m_currentIndex = GetCount() - 1;
  return m_currentIndex;
}

MmsSlide& MmsSlideList::GetSlide(int index) {
  if (index < 0 || index >= GetCount()) _com_issue_error(E_INVALIDARG);
  return m_slides[static_cast<std::size_t>(index)];
}

const MmsSlide& MmsSlideList::GetSlide(int index) const {
  if (index < 0 || index >= GetCount()) _com_issue_error(E_INVALIDARG);
  return m_slides[static_cast<std::size_t>(index)];
}

void MmsSlideList::SetAdvancedMode(bool advanced) {
  if ((m_advanced != 0) == advanced) return;
  m_advanced = advanced ? 1 : 0;
  if (!advanced && GetCount() > 1) {
    m_slides.erase(m_slides.begin() + 1, m_slides.end());
    m_currentIndex = 0;
  }
}

void MmsSlideList::SetImageOptions(int quality, int maxWidth, int maxHeight, bool remeasure) {
  // Pages receive the limited values: a quality of 150 reaches them as 100, a negative width as 0.
  m_quality = std::clamp(quality, 0, 100);
  m_maxWidth = std::max(0, maxWidth);
  m_maxHeight = std::max(0, maxHeight);
  for (auto& slide : m_slides) slide.SetImageOptions(m_quality, m_maxWidth, m_maxHeight, remeasure);
}

int MmsSlideList::GetTotalDuration() const {
  int total = 0;
  for (const auto& slide : m_slides) total += slide.GetDuration();
  return total;
}

double MmsSlideList::GetEstimatedSize() const {
  double size = 0;
  // The 17 is the Number element's opening and closing tags, 8 + 9 characters, so an 11-digit
  // number adds 28.
  for (const auto& numbers : m_numbers)
    for (const auto& number : numbers) size += 17 + static_cast<double>(number.size());
  for (const auto& slide : m_slides) size += slide.GetSize();
  return size;
}

void MmsSlideList::AddRecipient(const std::string& number, int kind) {
  // kAllKinds is 3, one past the array's last index, so it must not get through here.
  if (kind >= kTo && kind <= kBcc) m_numbers[kind].push_back(number);
}

void MmsSlideList::ClearRecipients(int kind) {
  if (kind == kAllKinds)
    for (auto& numbers : m_numbers) numbers.clear();
  else if (kind >= kTo && kind <= kBcc)
    m_numbers[kind].clear();
}

std::string MmsSlideList::GetRecipients(int kind) const {
  std::string out;
  for (int k = kTo; k <= kBcc; ++k)
    if (kind == k || kind == kAllKinds)
      for (const auto& number : m_numbers[k]) out += number + ";";
  return out;
}

const std::vector<std::string>& MmsSlideList::GetNumbers(int kind) const {
  // Static, so the reference returned for another kind outlives the call.
  static const std::vector<std::string> kNone;
  return kind >= kTo && kind <= kBcc ? m_numbers[kind] : kNone;
}
