// The picture of an MMS page. The source picture is the picture as loaded, laid on opaque white;
// it never changes until another picture is set, and everything else comes from it: the working
// picture (the source shrunk into the maximum size and passed once through the JPEG encoder, what
// the recipient will see) and the encoded data (that JPEG in base64). Every picture leaves as a
// JPEG whatever it was loaded from.
#pragma once

#include <optional>

#include "formserver/views/mms/MmsMediaItem.h"
#include "platform/gdi/gdi_types.h"
#include "platform/gdi/picture.h"

class MmsImageItem : public MmsMediaItem {
 public:
  // The quality is clamped to 0..100; a maximum side of 0 means no limit on that side.
  MmsImageItem(int quality, int maxWidth, int maxHeight);
  MmsImageItem(const MmsImageItem&) = default;

  // Loads the file and names the picture "<name>.jpg".
  bool LoadFromFile(const std::string& path, const std::string& name);
  // Makes the picture the item's source (transparent areas white), names it and updates.
  bool SetPicture(platform::Picture picture, const std::string& name);

  // Rebuilds the working picture, then encodes and measures; the result of the encoding.
  bool Update() override;
  // The scaled source as JPEG in base64; false (previous data kept) when encoding fails.
  bool Encode() override;
  std::string WriteMimePartAs(const std::string& boundary,
                              const std::string& contentId) const override;
  std::unique_ptr<MmsMediaItem> Clone() const override;

  // Store only; they take effect at the next Update.
  void SetQuality(int quality);
  void SetMaxSize(int width, int height);
  int GetQuality() const { return m_quality; }

  // 1 when the picture fits the box, else the smaller of the two side ratios; a box side of 0
  // does not limit that side.
  static float GetScaleFactor(int boxWidth, int boxHeight, int width, int height);
  // The size the picture gets in the box: each side truncated, at least 1 pixel.
  static void ScaledSize(int boxWidth, int boxHeight, int& width, int& height);

  const std::optional<platform::Picture>& GetSourcePicture() const { return m_source; }
  const std::optional<platform::Picture>& GetWorkingPicture() const { return m_working; }
  // A W x H bitmap in the colour with the picture centred in it and a grey frame; null without a
  // picture. The caller deletes the bitmap.
  HBITMAP CreateThumbnail(int width, int height, COLORREF background) const;

 private:
  // The source shrunk into the maximum size: the source itself when it fits, else the picture
  // made in `scaled`; null when scaling fails.
  const platform::Picture* Scaled(std::optional<platform::Picture>& scaled) const;

  std::optional<platform::Picture> m_working;
  std::optional<platform::Picture> m_source;
  int m_quality;
  int m_maxWidth;
  int m_maxHeight;
};
