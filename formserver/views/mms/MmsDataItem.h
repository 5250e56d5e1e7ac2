// What a sound and a video clip share: the file's bytes unchanged, their base64, their part, the
// load from a file of a supported type and playing through the shell.
#pragma once

#include <cstdint>
#include <vector>

#include "formserver/views/mms/MmsMediaItem.h"
#include "platform/base/types.h"

// Extension (compared ignoring case) and the MIME type it gives.
struct MmsMediaType {
  const char* extension;
  const char* contentType;
};

class MmsDataItem : public MmsMediaItem {
 public:
  // Clears name and type; maps the extension; reads the whole file (at least one byte, below
  // 4 GB); names the item "<name>.<extension>" (cleaned); then encodes and measures.
  bool LoadFromFile(const std::string& path, const std::string& name, const std::string& extension);
  // The same from bytes already in memory (a part of a stored request).
  bool LoadFromMemory(std::vector<std::uint8_t> bytes, const std::string& name,
                      const std::string& extension);
  // Writes the bytes to a temporary file named for its type and asks the shell to open it; with
  // no program for the type, asks for the system's choice of one. False when neither started
  // anything (the caller tells the user).
  bool Play() const;

  bool Encode() override;
  std::string WriteMimePartAs(const std::string& boundary,
                              const std::string& contentId) const override;
  void AppendMimePartAs(const std::string& boundary, const std::string& contentId,
                        std::string& out) const override;

  const std::vector<std::uint8_t>& GetData() const { return m_data; }
  DWORD GetDataLength() const { return m_dataLength; }

 protected:
  MmsDataItem() = default;
  MmsDataItem(const MmsDataItem&) = default;
  // The types this kind takes, ended by a null extension.
  virtual const MmsMediaType* SupportedTypes() const = 0;
  bool TakeContentType(const std::string& extension);

  std::vector<std::uint8_t> m_data;
  DWORD m_dataLength = 0;
  DWORD m_sizeHigh = 0;
};
