// Builds the MM7 SubmitReq request of an MMS from its presentation by filling the template file
// of the installation: the numbers, subject and priority go into the SOAP envelope; the SMIL
// presentation and every page's media follow as parts of the attachment multipart. The request
// uses LF line ends, except between the 76-character lines of base64 bodies (CR LF). One writer
// per MMS view; used on its thread.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/base/types.h"

class MmsSlideList;

class Mm7Writer {
 public:
  static constexpr const char* kMm7Boundary = "_next_mm7_part_";
  static constexpr const char* kSoapBoundary = "_next_soap_part_";
  static constexpr const char* kSmilName = "smilblock.smil";
  static constexpr const char* kTemplateFile = "mm7_template.mm7";

  // Reads the template (CR LF read as LF, cut at a NUL byte); false when it is missing or empty.
  bool LoadTemplate(const std::string& path);
  const std::string& GetTemplate() const { return m_template; }

  // The request for the list, valid until the next build. Empty without a template, and empty
  // (traced, nothing to send) when a picture, sound or clip has no encoded data.
  const std::string& Build(const MmsSlideList& list);

  // "windows-%d" for 1250..1258, "ISO-8859-%d" for 28591..28599, else "windows-1252".
  static std::string GetCharsetName(UINT codePage);
  // The template's length, doubled when a list is given.
  double EstimateOverhead(const MmsSlideList* list) const;

  static std::string EscapeXml(const std::string& text);
  static std::string BuildNumberLists(const std::vector<std::string>& numbers);
  static std::string GetPriorityText(int priority);
  // The SMIL part: one par per page referring to its items.
  static std::string BuildSmilPart(const MmsSlideList& list);
  // The SMIL part, then every page's sound, picture, clip and text parts.
  static std::string BuildAttachments(const MmsSlideList& list);

  // The names the parts of each page go under in this request, in the order sound, picture,
  // clip, text (empty for an item the page does not write). A name already taken by an earlier
  // part (ignoring case; the SMIL part's counts as taken) becomes "stem_2.ext", "stem_3.ext" ...
  using PageNames = std::array<std::string, 4>;
  static std::vector<PageNames> PartNames(const MmsSlideList& list);

 private:
  std::string m_template;
  std::string m_output;
};
