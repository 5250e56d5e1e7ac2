// One page of an MMS: at most one picture, one sound, one video clip and one text, shown for a
// number of seconds. A page never holds a clip together with a picture or a sound. Copying a page
// copies its items. Used on the composer's thread.
#pragma once

#include <memory>
#include <string>

#include "formserver/views/mms/MmsAudioItem.h"
#include "formserver/views/mms/MmsImageItem.h"
#include "formserver/views/mms/MmsTextItem.h"
#include "formserver/views/mms/MmsVideoItem.h"

class MmsSlide {
 public:
  MmsSlide() = default;
  MmsSlide(const MmsSlide& other);
  MmsSlide& operator=(const MmsSlide& other);
  MmsSlide(MmsSlide&&) noexcept = default;
  MmsSlide& operator=(MmsSlide&&) noexcept = default;
  ~MmsSlide();

  MmsImageItem* GetImage() const { return m_image.get(); }
  MmsAudioItem* GetAudio() const { return m_audio.get(); }
  MmsVideoItem* GetVideo() const { return m_video.get(); }
  const MmsTextItem& GetTextItem() const { return m_text; }
  bool HasImage() const { return m_image != nullptr; }
  bool HasAudio() const { return m_audio != nullptr; }
  bool HasVideo() const { return m_video != nullptr; }

  const std::string& GetText() const { return m_text.GetText(); }
  void SetText(const std::string& text, const std::string& contentId);
  // The sound's content id, empty without a sound.
  std::string GetAudioContentId() const;
  int GetDuration() const { return m_duration; }
  void SetDuration(int seconds) { m_duration = seconds; }
  bool IsEmpty() const;

  void DeleteImage() { m_image.reset(); }
  void DeleteAudio() { m_audio.reset(); }
  void DeleteVideo() { m_video.reset(); }

  // Each replaces the items the new one cannot live with, then loads; on failure the page is
  // left without the replaced items.
  bool SetImageFromFile(const std::string& path, const std::string& name);
  bool SetAudioFromFile(const std::string& path, const std::string& name,
                        const std::string& extension);
  bool SetVideoFromFile(const std::string& path, const std::string& name,
                        const std::string& extension);

  // The reader's step for one SMIL reference: decodes the part's base64 body and makes the
  // element's item ("text", "img", "audio" or "video") from it; another element changes nothing.
  // `pixelBudget`, when given, is what the request's pictures may still hold; a picture that
  // does not fit is left out and the budget shrinks by each picture taken.
  bool SetMediaFromPart(const std::string& part, const std::string& element,
                        const std::string& contentId, long long* pixelBudget = nullptr);

  void SetImageOptions(int quality, int maxWidth, int maxHeight, bool remeasure);
  int GetQuality() const { return m_quality; }
  double GetSize() const;
  // Re-encodes every item (the picture is scaled again) and returns the sum of the sizes.
  double UpdateSize();
  bool PlayVideo() const;

 private:
  std::unique_ptr<MmsImageItem> m_image;
  std::unique_ptr<MmsAudioItem> m_audio;
  std::unique_ptr<MmsVideoItem> m_video;
  MmsTextItem m_text;
  int m_quality = 100;
  int m_maxWidth = 0;
  int m_maxHeight = 0;
  int m_duration = 0;
};
