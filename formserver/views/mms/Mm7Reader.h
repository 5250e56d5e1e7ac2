// Reads an MM7 request that the writer built back into a presentation: the numbers by kind, the
// priority, the subject and one page per SMIL par with its duration and media. A small scanner
// for the writer's own output, not a general MIME or XML parser: parts are found by their
// boundary and Content-ID, elements and attributes by name. It works with offsets into the text,
// so the work grows with the text's length; outside text is bounded (size, total picture area,
// durations). Used on the composer's thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

class MmsSlideList;

class Mm7Reader {
 public:
  // A request above this size is refused whole.
  static constexpr std::size_t kMaxRequestBytes = std::size_t{32} << 20;
  // The pictures of one request hold at most this many pixels together.
  static constexpr long long kPixelBudget = 1LL << 28;
  // The texts, sounds and clips of one request hold at most this many bytes together (a request
  // the writer built, each part named once, never comes near it).
  static constexpr long long kByteBudget = static_cast<long long>(kMaxRequestBytes);
  // The longest page the reader gives (seconds).
  static constexpr int kMaxDuration = 999;

  explicit Mm7Reader(long long pixelBudget = kPixelBudget, long long byteBudget = kByteBudget)
      : m_pixelBudget(pixelBudget), m_byteBudget(byteBudget) {}

  // Reads the request into the list (expected empty, carrying the picture options decoded
  // pictures are encoded again with). Always 1; a text refused as too large leaves the list
  // without pages (traced).
  int Parse(const std::string& text, const std::string& boundary, MmsSlideList& list);

  // Takes every part out of the text into the map of parts by Content-ID (the first of a name
  // stays). A delimiter counts only at the start of the text or of a line.
  void SplitParts(std::string& text);
  void ReadSubmitReq(std::string& text, MmsSlideList& list);
  void ReadRecipients(std::string& text, MmsSlideList& list);
  void ReadPriority(std::string& text, MmsSlideList& list);
  void ReadSmil(MmsSlideList& list);

  // The first element of the name (followed by white space or '>'): its inner text and, when
  // asked, its opening tag's text after the name, trimmed; the element is removed from the
  // source. 1 when found.
  static int FindElement(std::string& source, const std::string& name, std::string* inner,
                         std::string* openingTag);
  // The first tag ("<" to ">") and its name; the tag is removed from the source. 1 when found.
  static int NextChildElement(std::string& source, std::string* tag, std::string* name);
  // The value of name="..." where the name starts the tag or follows a blank, without "cid:".
  // 1 when found (a value without its closing quote is not found).
  static int GetAttribute(const std::string& tag, const std::string& name, std::string& value);
  // The part whose Content-ID equals the id ignoring case (the first in key order). 1 when found.
  int FindPart(const std::string& contentId, std::string& part) const;
  static std::string UnescapeXml(const std::string& text);

  const std::map<std::string, std::string>& GetParts() const { return m_parts; }
  // How many part bodies the last Parse decoded (each part at most once).
  int GetDecodeCount() const { return m_decodes; }

 private:
  struct Element {
    std::size_t begin = 0;       // '<' of the opening tag
    std::size_t end = 0;         // behind the closing tag's '>'
    std::size_t innerBegin = 0;  // behind the opening tag's '>'
    std::size_t innerEnd = 0;    // '<' of the closing tag
    std::size_t tagBegin = 0;    // behind the name in the opening tag
  };
  static bool LocateElement(std::string_view source, std::string_view name, std::size_t from,
                            Element& element);
  static bool LocateTag(std::string_view source, std::size_t from, std::size_t& begin,
                        std::size_t& end);
  static int ReadDuration(const std::string& value);
  const std::string* LookupPart(const std::string& contentId) const;

  std::string m_boundary;
  std::map<std::string, std::string> m_parts;
  // Lower-case id to the first part of that id in key order.
  std::unordered_map<std::string, const std::string*> m_index;
  long long m_pixelBudget;
  long long m_byteBudget;
  int m_decodes = 0;
};
