// One page of an MMS: at most one picture, one sound, one video clip and one text, shown for a
// number of seconds. A page never holds a clip together with a picture or a sound. Copying a page
// copies its items. Used on the composer's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "formserver/views/mms/MmsAudioItem.h"
#include "formserver/views/mms/MmsImageItem.h"
#include "formserver/views/mms/MmsTextItem.h"
#include "formserver/views/mms/MmsVideoItem.h"

// The reader's memory for one request: what its pages may still take (pixels of pictures, bytes
// of sounds, clips and texts) and what was already decoded, so that a part named by many
// references is decoded and loaded once and each further page takes a copy. Every copy taken
// counts against the budgets.
struct MmsPartCache {
  long long pixelBudget = 0;
  long long byteBudget = 0;
  // Base64 bodies decoded so far (tests count them).
  int decodes = 0;

  struct Decoded {
    bool ok = false;
    std::vector<std::uint8_t> bytes;
  };
  // By content id in lower case (a reference finds its part ignoring case).
  std::map<std::string, Decoded> parts;

  struct Built {
    bool failed = false;
    long long cost = 0;  // pixels of a picture, bytes of a sound or clip
    std::unique_ptr<MmsMediaItem> item;
  };
  // By element kind, content id in lower case, and the picture options the item was made with.
  std::map<std::tuple<int, std::string, int, int, int>, Built> items;
};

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
  // The trial page's loaded item moves here and drops what a load of that kind drops here (a
  // picture drops the clip; a sound the clip; a clip the picture and the sound). Nothing when
  // the trial has no such item.
  void TakeImageFrom(MmsSlide& trial);
  void TakeAudioFrom(MmsSlide& trial);
  void TakeVideoFrom(MmsSlide& trial);
  bool SetImageFromFile(const std::string& path, const std::string& name);
  bool SetAudioFromFile(const std::string& path, const std::string& name,
                        const std::string& extension);
  bool SetVideoFromFile(const std::string& path, const std::string& name,
                        const std::string& extension);

  // The reader's step for one SMIL reference: decodes the part's base64 body and makes the
  // element's item ("text", "img", "audio" or "video") from it; another element changes nothing.
  // With a cache, a part already decoded is not decoded again, and an item that does not fit
  // what the request's pages may still take is left out (traced); the budgets shrink by each
  // item taken.
  bool SetMediaFromPart(const std::string& part, const std::string& element,
                        const std::string& contentId, MmsPartCache* cache = nullptr);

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
