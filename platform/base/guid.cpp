/*
 * Makes random GUIDs and converts GUIDs to and from text. CoCreateGuid takes 16 bytes from a
 * per-thread pool that TakeRandom refills from the kernel, then sets the version and variant bits.
 * A counter raised in a forked child marks inherited pools as stale. GuidToText and GuidFromText
 * share one 8-4-4-4-12 layout, and StringFromGUID2 widens the text of the former into the caller's
 * buffer.
 */
#include "platform/base/guid.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/base/errors.h"

namespace platform {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Random bytes for new GUIDs, read from the kernel a kilobyte at a time per thread: one system
// call for 64 GUIDs instead of one each (the client core makes one for every request it queues,
// on the caller's thread). A forked child drops the pool it inherited, so parent and child never
// hand out the same bytes.
struct RandomPool {
  unsigned char bytes[1024];
  // Starts as fully used, so a thread's first request fills the pool.
  size_t used = sizeof bytes;
  unsigned generation = 0;
};

std::atomic<unsigned> g_fork_generation{0};

void ForgetPoolsInChild() {
  // Relaxed order is enough: the child starts with only the thread that forked, and that thread
  // runs this handler itself.
  g_fork_generation.fetch_add(1, std::memory_order_relaxed);
}

bool FillRandom(unsigned char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = getrandom(out + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

// size must not exceed the pool's 1024 bytes. With 16 per GUID, the 64th request brings used to
// 1024 and the 65th refills.
bool TakeRandom(unsigned char* out, size_t size) {
  static const bool registered = pthread_atfork(nullptr, nullptr, &ForgetPoolsInChild) == 0;
  thread_local RandomPool pool;
  const unsigned generation = g_fork_generation.load(std::memory_order_relaxed);
  // Without the fork handler an inherited pool could not be noticed, so the pool is bypassed.
  if (!registered) return FillRandom(out, size);
  if (pool.generation != generation || pool.used + size > sizeof pool.bytes) {
    if (!FillRandom(pool.bytes, sizeof pool.bytes)) return false;
    pool.used = 0;
    pool.generation = generation;
  }
  std::memcpy(out, pool.bytes + pool.used, size);
  // Bytes handed out are not kept.
  std::memset(pool.bytes + pool.used, 0, size);
  pool.used += size;
  return true;
}

void PutHex(char*& out, std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Fills from the last digit back, which keeps leading zeros: 0x2A in 4 digits gives 002A.
  for (int i = digits - 1; i >= 0; --i) out[i] = kDigits[value & 0xF], value >>= 4;
  out += digits;
}

// The caller must have checked that pos + digits lies inside text; value is written only on
// success.
bool ReadHex(std::string_view text, size_t pos, size_t digits, std::uint64_t* value) {
  std::uint64_t v = 0;
  for (size_t i = 0; i < digits; ++i) {
    int h = HexValue(text[pos + i]);
    if (h < 0) return false;
    v = (v << 4) | static_cast<unsigned>(h);
  }
  *value = v;
  return true;
}

}  // namespace

std::string GuidToText(const GUID& g, bool braces) {
  // Room for 32 digits, 4 dashes and 2 braces; no zero is stored, as the string is built from the
  // range.
  char buf[38];
  char* out = buf;
  if (braces) *out++ = '{';
  PutHex(out, g.Data1, 8);
  *out++ = '-';
  PutHex(out, g.Data2, 4);
  *out++ = '-';
  PutHex(out, g.Data3, 4);
  *out++ = '-';
  PutHex(out, g.Data4[0], 2);
  PutHex(out, g.Data4[1], 2);
  *out++ = '-';
  for (int i = 2; i < 8; ++i) PutHex(out, g.Data4[i], 2);
  if (braces) *out++ = '}';
  return std::string(buf, out);
}

std::optional<GUID> GuidFromText(std::string_view text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
  GUID g{};
  std::uint64_t v = 0;
  if (!ReadHex(text, 0, 8, &v)) return std::nullopt;
  g.Data1 = static_cast<DWORD>(v);
  if (!ReadHex(text, 9, 4, &v)) return std::nullopt;
  g.Data2 = static_cast<WORD>(v);
  if (!ReadHex(text, 14, 4, &v)) return std::nullopt;
  g.Data3 = static_cast<WORD>(v);
  // Offsets of the digit pairs; the step from 21 to 24 skips the dash at 23.
  static constexpr size_t kBytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytePos[i], 2, &v)) return std::nullopt;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  return g;
}

}  // namespace platform

HRESULT CoCreateGuid(GUID* pguid) {
  if (!pguid) return E_INVALIDARG;
  unsigned char bytes[16];
  if (!platform::TakeRandom(bytes, sizeof bytes)) return E_FAIL;
  GUID g{};
  g.Data1 = (DWORD{bytes[0]} << 24) | (DWORD{bytes[1]} << 16) | (DWORD{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  // Version 4 in the top nibble of Data3, the RFC 4122 variant in the top bits of Data4[0].
  g.Data3 = static_cast<WORD>((((bytes[6] & 0x0F) | 0x40) << 8) | bytes[7]);
  // 0xFF becomes 0xBF and 0x00 becomes 0x80, so the digit after the third dash is 8, 9, A or B.
  g.Data4[0] = static_cast<BYTE>((bytes[8] & 0x3F) | 0x80);
  for (int i = 1; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  *pguid = g;
  return S_OK;
}

int StringFromGUID2(REFGUID rguid, LPWSTR lpsz, int cchMax) {
  std::string text = platform::GuidToText(rguid, true);
  // The size is compared as an int, so a negative cchMax also answers 0.
  if (!lpsz || cchMax < static_cast<int>(text.size()) + 1) return 0;
  for (size_t i = 0; i < text.size(); ++i) lpsz[i] = static_cast<char16_t>(text[i]);
  lpsz[text.size()] = 0;
  return static_cast<int>(text.size()) + 1;
}
