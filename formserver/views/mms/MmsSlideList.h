// The MMS presentation the composer edits: its pages in order, the page being edited, the subject,
// priority and the To, Cc and Bcc numbers of the request, and the picture options every picture
// is encoded with. Owned by the MMS view; used on its thread.
#pragma once

#include <string>
#include <vector>

#include "formserver/views/mms/MmsSlide.h"

class MmsSlideList {
 public:
  // Recipient kinds; kAllKinds where an operation takes all three.
  static constexpr int kTo = 0;
  static constexpr int kCc = 1;
  static constexpr int kBcc = 2;
  static constexpr int kAllKinds = 3;

  MmsSlideList() = default;

  // Priority normal, simple mode, no page, no subject, no numbers; the picture options stay.
  void Reset();
  // Appends an empty page with the list's picture options, makes it current; its index.
  int AddSlide();
  // Removes the current page; the new current index (-1 when none is left).
  int DeleteCurrentSlide();
  // Throw _com_error(E_INVALIDARG) outside 0..count-1.
  MmsSlide& GetSlide(int index);
  const MmsSlide& GetSlide(int index) const;
  MmsSlide& GetCurrentSlide() { return GetSlide(m_currentIndex); }
  int GetCount() const { return static_cast<int>(m_slides.size()); }
  int GetCurrentIndex() const { return m_currentIndex; }
  void SetCurrentIndex(int index) { m_currentIndex = index; }

  bool IsAdvanced() const { return m_advanced != 0; }
  // Simple mode keeps only the first page.
  void SetAdvancedMode(bool advanced);
  // The quality is clamped to 0..100; passed on to every page.
  void SetImageOptions(int quality, int maxWidth, int maxHeight, bool remeasure);
  int GetQuality() const { return m_quality; }
  int GetMaxWidth() const { return m_maxWidth; }
  int GetMaxHeight() const { return m_maxHeight; }

  int GetTotalDuration() const;
  // The numbers' Number elements plus every page's size.
  double GetEstimatedSize() const;

  void SetSubject(const std::string& subject) { m_subject = subject; }
  const std::string& GetSubject() const { return m_subject; }
  void SetPriority(int priority) { m_priority = priority; }
  int GetPriority() const { return m_priority; }

  // Kind 0..2; another kind adds nothing.
  void AddRecipient(const std::string& number, int kind);
  // Kind 0..3.
  void ClearRecipients(int kind);
  // The numbers of the kind (3: To, Cc, Bcc), each followed by ";".
  std::string GetRecipients(int kind) const;
  // The numbers of one kind 0..2 (empty for another).
  const std::vector<std::string>& GetNumbers(int kind) const;

 private:
  int m_currentIndex = -1;
  int m_quality = 100;
  int m_maxWidth = 0;
  int m_maxHeight = 0;
  int m_advanced = 0;
  std::string m_subject;
  int m_priority = 1;
  std::vector<MmsSlide> m_slides;
  std::vector<std::string> m_numbers[3];
};
