// Reads one named section of an ELF file from disk, through its section headers only: the file
// is never mapped for execution, so any file may be inspected safely.
#pragma once

#include "platform/base/types.h"

#include <string>

namespace platform {

// Sections larger than this are refused as malformed (our records are a few hundred bytes).
inline constexpr size_t kMaxElfSectionSize = 1 << 20;

// The bytes of section `name` of the ELF file at `path`. On failure returns false with `error`:
// ERROR_FILE_NOT_FOUND / ERROR_ACCESS_DENIED (cannot open), ERROR_BAD_FORMAT (not an ELF file of
// this machine's byte order, or headers pointing outside the file), ERROR_RESOURCE_TYPE_NOT_FOUND
// (no such section, or a section without file contents).
// Sections above `max_size` bytes count as malformed.
bool ReadElfSection(const std::string& path, const std::string& name, std::string& bytes,
                    DWORD& error, size_t max_size = kMaxElfSectionSize);

}  // namespace platform
