// A reply record of the client core's status exports with buffers the engine owns. Every text
// buffer starts at 1024 bytes; when the export answers n >= 2 (a text of the stored reply needs
// n bytes) every buffer is made n + 1 bytes long, BufferLength follows, and the export is called
// again, until it answers 0 or 1. The request identifier is a copy of the text message 1547
// pointed to, in a buffer of its length plus one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "clientcore/KrRecords.h"

template <typename Record>
class CGrowingReply {
 public:
  using TextField = char* Record::*;
  static constexpr size_t kFirstSize = 1024;
  // A core that keeps asking for more after this many rounds is not believed.
  static constexpr int kMaxRounds = 8;

  CGrowingReply(const std::string& requestId, std::vector<TextField> texts)
      : m_id(requestId.begin(), requestId.end()), m_fields(std::move(texts)) {
    m_id.push_back('\0');
    record.RecordSize = sizeof(Record);
    record.GuidBuffer = m_id.data();
    record.GuidBufferSize = static_cast<clientcore::KrSlot>(m_id.size());
    Allocate(kFirstSize);
  }
  CGrowingReply(const CGrowingReply&) = delete;
  CGrowingReply& operator=(const CGrowingReply&) = delete;

  // 1 when the record is filled, 0 when the export failed or never settled.
  template <typename Export>
  int Fetch(Export fetch) {
    for (int round = 0; round < kMaxRounds; ++round) {
      const int result = fetch(&record);
      if (result == 0 || result == 1) return result;
      const size_t wanted = static_cast<size_t>(result) + 1;
      // Asking again for no more room than it already has would never end.
      if (result < 0 || wanted <= m_size) return 0;
      Allocate(wanted);
    }
    return 0;
  }

  // A text of the filled record; "" for a null buffer.
  std::string Text(TextField field) const {
    const char* text = record.*field;
    return text != nullptr ? std::string(text) : std::string();
  }

  Record record{};

 private:
  void Allocate(size_t size) {
    m_size = size;
    m_buffers.assign(m_fields.size(), std::vector<char>(size, '\0'));
    for (size_t i = 0; i < m_fields.size(); ++i) record.*(m_fields[i]) = m_buffers[i].data();
    record.BufferLength = static_cast<clientcore::KrSlot>(size);
  }

  std::vector<char> m_id;
  std::vector<TextField> m_fields;
  std::vector<std::vector<char>> m_buffers;
  size_t m_size = 0;
};
