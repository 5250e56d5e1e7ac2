// Base64 encoding and decoding.
#include "platform/framework/atl_base64.h"

#include <string>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// One full line carries 57 source bytes: 57 / 3 * 4 = 76 characters.
constexpr int kLine = 76;

int DecodeChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

// An upper estimate for sizing the buffer, which can exceed what Base64Encode writes. With no
// flags, 1 byte gives 1 + 1 = 2, rounded up to 4, plus 2 for a line end: 6, while the encoded text
// takes 4.
int Base64EncodeGetRequiredLength(int nSrcLen, DWORD dwFlags) {
  if (nSrcLen < 0) return 0;
  const long long n = nSrcLen;
  long long m = n * 4 / 3;
  if (!(dwFlags & ATL_BASE64_FLAG_NOPAD)) m += n % 3;
  const long long m0 = m;
  const long long on_last_line = m % kLine;
  if (on_last_line != 0 && on_last_line % 4 != 0) m += 4 - on_last_line % 4;
  if (!(dwFlags & ATL_BASE64_FLAG_NOCRLF)) m += 2 * (m0 / kLine + 1);
  return static_cast<int>(m);
}

// Builds the whole text first and copies it only if it fits. With a null or short buffer the
// needed size goes to pnDestLen and the result is FALSE. No terminating zero is written.
BOOL Base64Encode(const BYTE* pbSrcData, int nSrcLen, LPSTR szDest, int* pnDestLen, DWORD dwFlags) {
  if ((pbSrcData == nullptr && nSrcLen > 0) || nSrcLen < 0 || pnDestLen == nullptr) return FALSE;
  std::string out;
  int line = 0;
  auto put = [&](char c) {
    // The break is written only when a 77th character arrives, so a full last line gets none from
    // here.
    if (line == kLine && !(dwFlags & ATL_BASE64_FLAG_NOCRLF)) {
      out += "\r\n";
      line = 0;
    }
    out += c;
    ++line;
  };
  int i = 0;
  for (; i + 2 < nSrcLen; i += 3) {
    const unsigned v = (pbSrcData[i] << 16) | (pbSrcData[i + 1] << 8) | pbSrcData[i + 2];
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  const int rest = nSrcLen - i;
  if (rest > 0) {
    // Missing bytes count as zero bits. One byte 0x4D gives 19 and 16, "TQ", then "=="; two bytes
    // give three characters and one "=".
    const unsigned v = (pbSrcData[i] << 16) | (rest == 2 ? pbSrcData[i + 1] << 8 : 0);
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    if (rest == 2) put(kAlphabet[(v >> 6) & 63]);
    if (!(dwFlags & ATL_BASE64_FLAG_NOPAD)) {
      if (rest == 1) put('=');
      put('=');
    }
  }
  // Input of a whole number of lines (a multiple of 57 bytes) ends with its line end too; any
  // other last line, even one padded to 76 characters, ends without one.
  if (nSrcLen > 0 && nSrcLen % 57 == 0 && !(dwFlags & ATL_BASE64_FLAG_NOCRLF)) out += "\r\n";
  if (szDest == nullptr || static_cast<int>(out.size()) > *pnDestLen) {
    *pnDestLen = static_cast<int>(out.size());
    return FALSE;
  }
  out.copy(szDest, out.size());
  *pnDestLen = static_cast<int>(out.size());
  return TRUE;
}

// Four characters give at most three bytes, so the source length is always enough.
int Base64DecodeGetRequiredLength(int nSrcLen) {
  return nSrcLen < 0 ? 0 : nSrcLen;
}

BOOL Base64Decode(LPCSTR szSrc, int nSrcLen, BYTE* pbDest, int* pnDestLen) {
  if ((szSrc == nullptr && nSrcLen > 0) || nSrcLen < 0 || pnDestLen == nullptr) return FALSE;
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  int count = 0;
  for (int i = 0; i < nSrcLen; ++i) {
    const unsigned char c = static_cast<unsigned char>(szSrc[i]);
    if (c == '=') break;
    const int v = DecodeChar(c);
    // Line ends and other characters outside the alphabet are skipped, not rejected.
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    ++count;
    // For "TQ" acc is 19 * 64 + 16 = 1232 with 12 bits; shifting by 4 yields 77, and the 4
    // leftover bits are dropped. Older bits pushed out of the top of acc do not matter, as they
    // were already written.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  if (count % 4 == 1) return FALSE;  // one character alone makes no byte
  if (pbDest == nullptr || static_cast<int>(out.size()) > *pnDestLen) {
    *pnDestLen = static_cast<int>(out.size());
    return FALSE;
  }
  out.copy(reinterpret_cast<char*>(pbDest), out.size());
  *pnDestLen = static_cast<int>(out.size());
  return TRUE;
}
