/*
 * Holds a picture either decoded (m_source) or as stored JPEG bytes (m_stored) with a small fitted
 * picture, and makes the base64 JPEG, the preview and the thumbnail from it. SetPicture fills the
 * first form and runs Update; SetStoredPicture fills the second when the bytes can be sent
 * unchanged and otherwise falls back to SetPicture. The getters for source and working picture
 * decode stored bytes on demand, so after them both forms exist together. Update ends the stored
 * form: it encodes the scaled source anew and drops the bytes.
 */
#include "formserver/views/mms/MmsImageItem.h"

#include <algorithm>

#include "common/shared/trace/WriteTrace.h"

namespace {

int ClampQuality(int quality) {
  return std::clamp(quality, 0, 100);
}

// The picture over opaque white; an opaque picture is taken as it is.
platform::Picture OnWhite(platform::Picture picture) {
  const auto& in = picture.rgba();
  bool opaque = true;
  for (std::size_t i = 3; i < in.size() && opaque; i += 4) opaque = in[i] == 255;
  if (opaque) return picture;
  std::vector<std::uint8_t> out(in.size());
  for (std::size_t i = 0; i < in.size(); i += 4) {
    unsigned a = in[i + 3];
    // Adding 127 before dividing by 255 rounds to nearest: a black channel with alpha 128 gives (0
    // + 255 * 127 + 127) / 255 = 127.
    for (int c = 0; c < 3; ++c)
      out[i + c] = static_cast<std::uint8_t>((in[i + c] * a + 255 * (255 - a) + 127) / 255);
    out[i + 3] = 255;
  }
  return platform::Picture(picture.width(), picture.height(), std::move(out));
}

}  // namespace

MmsImageItem::MmsImageItem(int quality, int maxWidth, int maxHeight)
    : m_quality(ClampQuality(quality)),
      m_maxWidth(std::max(0, maxWidth)),
      m_maxHeight(std::max(0, maxHeight)) {}

bool MmsImageItem::LoadFromFile(const std::string& path, const std::string& name) {
  auto picture = platform::Picture::LoadFile(path);
  if (!picture) {
    KrTraceRecord record = KR_TRACE_RECORD(6, "MmsImageItem::LoadFromFile");
    WriteTrace(&record, "Cannot load the picture %s", path.c_str());
    return false;
  }
  return SetPicture(std::move(*picture), name + ".jpg");
}

// An empty picture is refused before anything changes. After that the new picture stays the source
// even when Update cannot encode it and the result is false.
bool MmsImageItem::SetPicture(platform::Picture picture, const std::string& name) {
  if (picture.empty()) return false;
  m_stored.reset();
  m_fitted.reset();
  m_working.reset();
  m_source = OnWhite(std::move(picture));
  SetContentId(name);
  m_contentType = "image/jpeg";
  return Update();
}

bool MmsImageItem::SetStoredPicture(std::vector<std::uint8_t> bytes, platform::Picture fitted,
                                    int width, int height, const std::string& name) {
  if (fitted.empty() || width <= 0 || height <= 0) return false;
  // The test is whether scaling would change the size: with a maximum of 640 x 480, a JPEG of 1600
  // x 1200 comes out different and is decoded whole, while one of 600 x 400 keeps its bytes.
  int scaledWidth = width, scaledHeight = height;
  ScaledSize(m_maxWidth, m_maxHeight, scaledWidth, scaledHeight);
  if (fitted.format() != "jpeg" || scaledWidth != width || scaledHeight != height) {
    auto whole = platform::Picture::LoadMemory(bytes.data(), bytes.size());
    return whole && SetPicture(std::move(*whole), name);
  }
  // Encoded before any member changes, so a failure leaves the former picture whole.
  std::string text;
  if (!EncodeBase64(bytes.data(), bytes.size(), text)) return false;
  m_source.reset();
  m_working.reset();
  m_stored = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  m_storedWidth = width;
  m_storedHeight = height;
  m_fitted = std::move(fitted);
  SetContentId(name);
  m_contentType = "image/jpeg";
  m_encodedData = std::move(text);
  // Measured directly, because Update would decode the bytes and encode them again.
  m_size = MeasureSize();
  return true;
}

// Does nothing once the source exists, so a successful decode is not repeated; after a failure the
// next request tries again. The members change under const without a lock, so calls must stay on
// one thread.
void MmsImageItem::DecodeStored() const {
  if (!m_stored || m_source) return;
  auto whole = platform::Picture::LoadMemory(m_stored->data(), m_stored->size());
  if (!whole) {
    KrTraceRecord record = KR_TRACE_RECORD(6, "MmsImageItem::DecodeStored");
    WriteTrace(&record, "Cannot decode the stored picture %s", m_contentId.c_str());
    return;
  }
  m_source = OnWhite(std::move(*whole));
  // The stored JPEG is what the recipient sees.
  m_working = m_source;
}

const std::optional<platform::Picture>& MmsImageItem::GetSourcePicture() const {
  DecodeStored();
  return m_source;
}

const std::optional<platform::Picture>& MmsImageItem::GetWorkingPicture() const {
  DecodeStored();
  return m_working;
}

// Answers from the remembered size, so asking does not force a decode.
int MmsImageItem::GetWidth() const {
  return m_source ? m_source->width() : m_stored ? m_storedWidth : 0;
}

int MmsImageItem::GetHeight() const {
  return m_source ? m_source->height() : m_stored ? m_storedHeight : 0;
}

const platform::Picture* MmsImageItem::GetPreviewPicture() const {
  if (m_working) return &*m_working;
  return m_fitted ? &*m_fitted : nullptr;
}

// A 1600 x 1000 picture in a 640 x 480 box gives the ratios 0.4 and 0.48; the smaller makes both
// sides fit.
float MmsImageItem::GetScaleFactor(int boxWidth, int boxHeight, int width, int height) {
  const bool fitsWidth = boxWidth <= 0 || width <= boxWidth;
  const bool fitsHeight = boxHeight <= 0 || height <= boxHeight;
  if (fitsWidth && fitsHeight) return 1.0f;
  float factor = 1.0f;
  if (boxWidth > 0) factor = static_cast<float>(boxWidth) / static_cast<float>(width);
  if (boxHeight > 0)
    factor = std::min(factor, static_cast<float>(boxHeight) / static_cast<float>(height));
  return factor;
}

// The factor is taken before either side changes. A 1600 x 1000 picture becomes 640 x 400 in a 640
// x 480 box; one of 4000 x 2 has factor 0.16, and its height, truncated to 0, is raised to 1.
void MmsImageItem::ScaledSize(int boxWidth, int boxHeight, int& width, int& height) {
  if (boxWidth <= 0 && boxHeight <= 0) return;
  const float factor = GetScaleFactor(boxWidth, boxHeight, width, height);
  if (factor >= 1.0f) return;
  width = std::max(1, static_cast<int>(factor * static_cast<float>(width)));
  height = std::max(1, static_cast<int>(factor * static_cast<float>(height)));
}

// The result points into m_source or the caller's `scaled`, so it is valid only while that picture
// stays in place.
const platform::Picture* MmsImageItem::Scaled(std::optional<platform::Picture>& scaled) const {
  if (!m_source) return nullptr;
  int width = m_source->width(), height = m_source->height();
  ScaledSize(m_maxWidth, m_maxHeight, width, height);
  if (width == m_source->width() && height == m_source->height()) return &*m_source;
  // Scaling reads the source into a new picture; the source stays whatever happens.
  scaled = m_source->Scaled(width, height);
  return scaled ? &*scaled : nullptr;
}

bool MmsImageItem::Update() {
  if (m_stored) {
    // The options apply now: the stored bytes give way to the picture made from them.
    DecodeStored();
    if (!m_source) {
      m_size = MeasureSize();
      return false;
    }
    // Dropped only after the decode succeeded; a failed decode leaves the bytes and their encoded
    // data in use.
    m_stored.reset();
    m_fitted.reset();
  }
  if (!m_source) {
    m_size = MeasureSize();
    return false;
  }
  // The working picture and the data come from one JPEG encoding of the scaled source: the
  // encoder gives the same bytes both times, so it runs once.
  std::optional<platform::Picture> scaled;
  const platform::Picture* picture = Scaled(scaled);
  bool ok = false;
  if (picture) {
    auto jpeg = picture->EncodeJpeg(m_quality);
    auto back = jpeg ? platform::Picture::LoadMemory(jpeg->data(), jpeg->size()) : std::nullopt;
    // Reading the JPEG back shows the loss the quality causes. If that fails, the picture from
    // before the encoding is shown, and the encoding can still succeed.
    if (back)
      m_working = std::move(back);
    else
      m_working = scaled ? std::move(scaled) : m_source;
    std::string text;
    ok = jpeg && EncodeBase64(jpeg->data(), jpeg->size(), text);
    if (ok) m_encodedData = std::move(text);
  }
  if (!ok) {
    KrTraceRecord record = KR_TRACE_RECORD(6, "MmsImageItem::Update");
    WriteTrace(&record, "Cannot encode the picture %s", m_contentId.c_str());
  }
  m_size = MeasureSize();
  return ok;
}

// Unlike Update it keeps stored bytes as they are and changes neither the working picture nor the
// size.
bool MmsImageItem::Encode() {
  if (m_stored) {
    std::string text;
    if (!EncodeBase64(m_stored->data(), m_stored->size(), text)) return false;
    m_encodedData = std::move(text);
    return true;
  }
  std::optional<platform::Picture> scaled;
  const platform::Picture* picture = Scaled(scaled);
  if (!picture) return false;
  auto jpeg = picture->EncodeJpeg(m_quality);
  if (!jpeg) return false;
  std::string text;
  if (!EncodeBase64(jpeg->data(), jpeg->size(), text)) return false;
  m_encodedData = std::move(text);
  return true;
}

std::string MmsImageItem::WriteMimePartAs(const std::string& boundary,
                                          const std::string& contentId) const {
  std::string out;
  AppendAttachmentPart(boundary, contentId, m_contentType, m_encodedData, out);
  return out;
}

void MmsImageItem::AppendMimePartAs(const std::string& boundary, const std::string& contentId,
                                    std::string& out) const {
  AppendAttachmentPart(boundary, contentId, m_contentType, m_encodedData, out);
}

// The copy shares the stored JPEG bytes through the const pointer, so cloning a stored picture
// does not duplicate them.
std::unique_ptr<MmsMediaItem> MmsImageItem::Clone() const {
  return std::make_unique<MmsImageItem>(*this);
}

void MmsImageItem::SetQuality(int quality) {
  m_quality = ClampQuality(quality);
}

void MmsImageItem::SetMaxSize(int width, int height) {
  m_maxWidth = std::max(0, width);
  m_maxHeight = std::max(0, height);
}

HBITMAP MmsImageItem::CreateThumbnail(int width, int height, COLORREF background) const {
  // A stored picture's thumbnail comes from its fitted picture, never from a whole decode.
  const platform::Picture* from = m_source ? &*m_source : m_fitted ? &*m_fitted : nullptr;
  if (from == nullptr || width <= 0 || height <= 0) return nullptr;
  // The picture's own size is used, since the fitted picture may be smaller. A 1600 x 1200 picture
  // in 80 x 60 has factor 0.05 and drawn size 80 x 60, so its inner 76 x 56 pixels start at 2, 2,
  // which leaves room for the frame and one pixel of background.
  const float factor = GetScaleFactor(width, height, GetWidth(), GetHeight());
  const int drawnWidth = static_cast<int>(factor * static_cast<float>(GetWidth()));
  const int drawnHeight = static_cast<int>(factor * static_cast<float>(GetHeight()));
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width) * height * 4);
  auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = &canvas[(static_cast<std::size_t>(y) * width + x) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      put(x, y, GetRValue(background), GetGValue(background), GetBValue(background));
  const int left = (width - drawnWidth) / 2 + 2, top = (height - drawnHeight) / 2 + 2;
  const int innerWidth = drawnWidth - 4, innerHeight = drawnHeight - 4;
  // A side drawn at 4 pixels or less leaves no inner area; the result is then background and frame
  // alone.
  if (innerWidth >= 1 && innerHeight >= 1) {
    auto small = from->Scaled(innerWidth, innerHeight);
    if (small)
      for (int y = 0; y < innerHeight; ++y)
        for (int x = 0; x < innerWidth; ++x) {
          const std::uint8_t* s =
              &small->rgba()[(static_cast<std::size_t>(y) * innerWidth + x) * 4];
          put(left + x, top + y, s[0], s[1], s[2]);
        }
  }
  // The grey frame on the outermost pixels.
  for (int x = 0; x < width; ++x) {
    put(x, 0, 0x80, 0x80, 0x80);
    put(x, height - 1, 0x80, 0x80, 0x80);
  }
  for (int y = 0; y < height; ++y) {
    put(0, y, 0x80, 0x80, 0x80);
    put(width - 1, y, 0x80, 0x80, 0x80);
  }
  return platform::Picture(width, height, std::move(canvas)).CreateBitmap();
}
