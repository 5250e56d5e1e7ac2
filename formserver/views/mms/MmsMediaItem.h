// One medium of an MMS page (text, picture, sound or clip) as the MM7 request carries it: its
// name in the message (Content-ID, Content-Location, file name and SMIL reference), its MIME type,
// the base64 text of its content and the size its MIME part will have, so the composer shows
// sizes without building the request. Owned by its page; used on the composer's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class MmsMediaItem {
 public:
  MmsMediaItem();
  virtual ~MmsMediaItem();

  // Copies size, content id, content type, encoded data and charset.
  void AssignBase(const MmsMediaItem& other);
  virtual double GetSize() const { return m_size; }
  // The item's MIME part under its own content id.
  std::string WriteMimePart(const std::string& boundary) const {
    return WriteMimePartAs(boundary, m_contentId);
  }
  // The part under another name (the writer gives a second holder of a name a new one).
  virtual std::string WriteMimePartAs(const std::string& boundary,
                                      const std::string& contentId) const = 0;
  // The same part appended to a request being written (no copy of its own on the way).
  virtual void AppendMimePartAs(const std::string& boundary, const std::string& contentId,
                                std::string& out) const {
    out += WriteMimePartAs(boundary, contentId);
  }
  // Encode, then size := MeasureSize; the result of Encode.
  virtual bool Update();
  virtual bool Encode() = 0;
  // The length of the part written with the attachment boundary.
  virtual double MeasureSize() const;
  // A full copy of the item, of the same kind.
  virtual std::unique_ptr<MmsMediaItem> Clone() const = 0;

  const std::string& GetContentId() const { return m_contentId; }
  // Stores the name cleaned for use as a MIME name (CleanContentId).
  void SetContentId(const std::string& name);
  const std::string& GetContentType() const { return m_contentType; }
  const std::string& GetEncodedData() const { return m_encodedData; }
  const std::string& GetCharset() const { return m_charset; }

  // Removes the characters a MIME name or a file name cannot hold and replaces accented Latin
  // letters by their base letter ("Ägg (1).gif" gives "Agg1.gif").
  static std::string CleanContentId(const std::string& name);
  // Base64 in lines of 76 characters separated by CR LF; false for data too large to encode.
  static bool EncodeBase64(const std::uint8_t* data, std::size_t size, std::string& out);
  // The base64 attachment part of a picture, sound or clip, appended to `out`.
  static void AppendAttachmentPart(const std::string& boundary, const std::string& contentId,
                                   const std::string& contentType, const std::string& encoded,
                                   std::string& out);

 protected:
  MmsMediaItem(const MmsMediaItem&) = default;
  MmsMediaItem& operator=(const MmsMediaItem&) = default;

  double m_size = 0;
  std::string m_contentId;
  std::string m_contentType;
  std::string m_encodedData;
  std::string m_charset;
};
