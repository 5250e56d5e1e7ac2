// The picture of an MMS page. The source picture is the picture as loaded, laid on opaque white;
// it never changes until another picture is set, and everything else comes from it: the working
// picture (the source shrunk into the maximum size and passed once through the JPEG encoder, what
// the recipient will see) and the encoded data (that JPEG in base64). Every picture leaves as a
// JPEG whatever it was loaded from.
//
// A JPEG read from a stored message is kept as its bytes: they are the encoded data until the
// picture's options are applied again (Update), so opening a message neither decodes its pictures
// whole nor encodes them anew. Only a picture fitted for the screen is decoded at once; source and
// working picture are decoded from the bytes when first asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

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
  // A picture of a stored message: its encoded bytes, the picture decoded from them fitted into
  // kPreviewWidth x kPreviewHeight (Picture::LoadMemoryFitted) and its own size. A JPEG that fits
  // the maximum size is kept as it is; any other picture is decoded whole and set (SetPicture).
  bool SetStoredPicture(std::vector<std::uint8_t> bytes, platform::Picture fitted, int width,
                        int height, const std::string& name);
  static constexpr int kPreviewWidth = 640;
  static constexpr int kPreviewHeight = 480;

  // Rebuilds the working picture, then encodes and measures; the result of the encoding.
  bool Update() override;
  // The scaled source as JPEG in base64; false (previous data kept) when encoding fails.
  bool Encode() override;
  std::string WriteMimePartAs(const std::string& boundary,
                              const std::string& contentId) const override;
  void AppendMimePartAs(const std::string& boundary, const std::string& contentId,
                        std::string& out) const override;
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

  const std::optional<platform::Picture>& GetSourcePicture() const;
  const std::optional<platform::Picture>& GetWorkingPicture() const;
  // Whether the item holds a picture; its own size (0 without one).
  bool HasPicture() const { return m_stored != nullptr || m_source.has_value(); }
  int GetWidth() const;
  int GetHeight() const;
  // What the page's preview draws: the working picture, or the fitted one of a stored picture.
  const platform::Picture* GetPreviewPicture() const;
  // A W x H bitmap in the colour with the picture centred in it and a grey frame; null without a
  // picture. The caller deletes the bitmap.
  HBITMAP CreateThumbnail(int width, int height, COLORREF background) const;

 private:
  // The source shrunk into the maximum size: the source itself when it fits, else the picture
  // made in `scaled`; null when scaling fails.
  const platform::Picture* Scaled(std::optional<platform::Picture>& scaled) const;

  // A stored picture's source and working picture, decoded whole when first asked for.
  void DecodeStored() const;

  mutable std::optional<platform::Picture> m_working;
  mutable std::optional<platform::Picture> m_source;
  // A stored picture: its bytes (shared by the item's copies), its own size and the fitted picture.
  std::shared_ptr<const std::vector<std::uint8_t>> m_stored;
  int m_storedWidth = 0;
  int m_storedHeight = 0;
  std::optional<platform::Picture> m_fitted;
  int m_quality;
  int m_maxWidth;
  int m_maxHeight;
};
