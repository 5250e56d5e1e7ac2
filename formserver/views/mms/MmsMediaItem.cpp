/*
 * Supplies what the media classes share: a cleaned name, base64 encoding, the text of an
 * attachment part and its measured size. Update calls the derived class's Encode and then
 * MeasureSize, which writes a whole part through WriteMimePartAs and takes its length. Name, type
 * and encoded data must therefore be set before measuring, and changing the name later leaves
 * m_size as it was.
 */
#include "formserver/views/mms/MmsMediaItem.h"

#include <climits>

#include "formserver/views/mms/Mm7Writer.h"
#include "platform/base/codepage.h"
#include "platform/framework/atl_base64.h"

namespace {

bool Removed(unsigned char c) {
  // Separators and symbols MIME names and SMIL references must not hold, the characters Windows
  // file names cannot hold, and control bytes.
  static constexpr unsigned char kRemoved[] = {',',  ';',  ' ',  '[', ']', '{',  '}',  '&', '!',
                                               '#',  0xA4, '%',  '+', '-', 0x40, 0xA3, '$', 0xB4,
                                               '`',  '^',  0xA8, '~', '(', ')',  '<',  '>', 0xBF,
                                               0xA1, '"',  '*',  '?', '|', ':',  '\\', '/', 0x7F};
  if (c < 0x20) return true;
  for (unsigned char r : kRemoved)
    if (c == r) return true;
  return false;
}

// Works on single bytes, one in and one out; a byte not listed passes unchanged, so 0xC4 gives A
// while 0xDF stays.
char BaseLetter(unsigned char c) {
  switch (c) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC4:
    case 0xC5:
      return 'A';
    case 0xC8:
    case 0xC9:
    case 0xCA:
    case 0xCB:
      return 'E';
    case 0xCC:
    case 0xCD:
    case 0xCE:
    case 0xCF:
      return 'I';
    case 0xD2:
    case 0xD3:
    case 0xD4:
    case 0xD6:
      return 'O';
    case 0xD9:
    case 0xDA:
    case 0xDB:
    case 0xDC:
      return 'U';
    case 0xD1:
      return 'N';
    case 0xC7:
      return 'C';
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE4:
    case 0xE5:
      return 'a';
    case 0xE8:
    case 0xE9:
    case 0xEA:
    case 0xEB:
      return 'e';
    case 0xEC:
    case 0xED:
    case 0xEE:
    case 0xEF:
      return 'i';
    case 0xF2:
    case 0xF3:
    case 0xF4:
    case 0xF6:
      return 'o';
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
      return 'u';
    case 0xF1:
      return 'n';
    case 0xE7:
      return 'c';
    default:
      return static_cast<char>(c);
  }
}

}  // namespace

MmsMediaItem::MmsMediaItem() : m_charset(Mm7Writer::GetCharsetName(GetACP())) {}

MmsMediaItem::~MmsMediaItem() = default;

// Copies the shared members alone; a derived class's own content, such as raw bytes or pictures,
// is not touched.
void MmsMediaItem::AssignBase(const MmsMediaItem& other) {
  m_size = other.m_size;
  m_contentId = other.m_contentId;
  m_contentType = other.m_contentType;
  m_encodedData = other.m_encodedData;
  m_charset = other.m_charset;
}

bool MmsMediaItem::Update() {
  bool ok = Encode();
  m_size = MeasureSize();
  return ok;
}

double MmsMediaItem::MeasureSize() const {
  return static_cast<double>(WriteMimePart(Mm7Writer::kSoapBoundary).size());
}

void MmsMediaItem::SetContentId(const std::string& name) {
  m_contentId = CleanContentId(name);
}

std::string MmsMediaItem::CleanContentId(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    // Made unsigned first, because where char is signed a byte such as 0xC4 would be negative and
    // count as a control byte.
    auto c = static_cast<unsigned char>(ch);
    if (!Removed(c)) out += BaseLetter(c);
  }
  return out;
}

bool MmsMediaItem::EncodeBase64(const std::uint8_t* data, std::size_t size, std::string& out) {
  // The encoder counts in int: a third of the range keeps its required length in range.
  if (size > static_cast<std::size_t>(INT_MAX / 3)) return false;
  // The required length allows for the line breaks and may be an overestimate; Base64Encode puts
  // the true length in `length`, and the resize cuts the rest. Three bytes become four characters.
  int length = Base64EncodeGetRequiredLength(static_cast<int>(size));
  std::string text(static_cast<std::size_t>(length), '\0');
  if (!Base64Encode(data, static_cast<int>(size), text.data(), &length)) return false;
  text.resize(static_cast<std::size_t>(length));
  out = std::move(text);
  return true;
}

void MmsMediaItem::AppendAttachmentPart(const std::string& boundary, const std::string& contentId,
                                        const std::string& contentType, const std::string& encoded,
                                        std::string& out) {
  // 160 covers the 137 fixed characters of the part, and the content id appears four times, so the
  // appends below need no further allocation.
  out.reserve(out.size() + 160 + boundary.size() + 4 * contentId.size() + contentType.size() +
              encoded.size());
  out.append("\n--").append(boundary);
  out.append("\nContent-ID: ").append(contentId);
  out.append("\nContent-Location: ").append(contentId);
  out.append("\nContent-Type: ").append(contentType).append("; name=").append(contentId);
  out.append("\nContent-Disposition: attachment; filename=").append(contentId);
  // This header must stay last: DecodeBody takes everything behind its line as base64.
  out.append("\nContent-Transfer-Encoding: base64\n\n").append(encoded).append("\n");
}
