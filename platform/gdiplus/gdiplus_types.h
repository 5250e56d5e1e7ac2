// The value types of the GDI+ subset: status codes, pixel formats, drawing modes, colours,
// rectangles, the start-up records and the encoder records.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace Gdiplus {

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
};
using GpStatus = Status;
using ARGB = std::uint32_t;
using REAL = float;
using PixelFormat = INT;

// Every picture here is held as 32-bit ARGB, whatever it was decoded from.
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;

// Only the distinction the drawing makes: smoothing on (AntiAlias, AntiAlias8x8, HighQuality) or
// off (the others).
enum SmoothingMode {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
  SmoothingModeAntiAlias8x8 = 5,
};
// Bicubic, HighQualityBicubic and HighQuality scale with the bicubic filter; the others bilinear.
enum InterpolationMode {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};
// Pens measure in pixels: UnitWorld and UnitPixel only (there is no page transform).
enum Unit {
  UnitWorld = 0,
  UnitDisplay = 1,
  UnitPixel = 2,
  UnitPoint = 3,
  UnitInch = 4,
  UnitDocument = 5,
  UnitMillimeter = 6,
};
using GpUnit = Unit;

// An ARGB colour: alpha in the top byte, then red, green, blue.
class Color {
 public:
  static constexpr ARGB Black = 0xFF000000;
  static constexpr ARGB White = 0xFFFFFFFF;
  static constexpr ARGB Gray = 0xFF808080;
  static constexpr ARGB Red = 0xFFFF0000;
  static constexpr ARGB Green = 0xFF008000;
  static constexpr ARGB Blue = 0xFF0000FF;
  static constexpr ARGB Transparent = 0x00FFFFFF;

  constexpr Color() = default;
  constexpr Color(ARGB argb) : argb_(argb) {}  // NOLINT: converts as the original does
  constexpr Color(BYTE r, BYTE g, BYTE b) : Color(255, r, g, b) {}
  constexpr Color(BYTE a, BYTE r, BYTE g, BYTE b)
      : argb_(static_cast<ARGB>(a) << 24 | static_cast<ARGB>(r) << 16 | static_cast<ARGB>(g) << 8 |
              b) {}
  constexpr ARGB GetValue() const { return argb_; }
  constexpr BYTE GetA() const { return static_cast<BYTE>(argb_ >> 24); }
  constexpr BYTE GetR() const { return static_cast<BYTE>(argb_ >> 16); }
  constexpr BYTE GetG() const { return static_cast<BYTE>(argb_ >> 8); }
  constexpr BYTE GetB() const { return static_cast<BYTE>(argb_); }
  void SetValue(ARGB argb) { argb_ = argb; }

 private:
  ARGB argb_ = Black;
};

struct Rect {
  constexpr Rect() = default;
  constexpr Rect(INT x, INT y, INT width, INT height) : X(x), Y(y), Width(width), Height(height) {}
  INT X = 0, Y = 0, Width = 0, Height = 0;
};
struct RectF {
  constexpr RectF() = default;
  constexpr RectF(REAL x, REAL y, REAL width, REAL height)
      : X(x), Y(y), Width(width), Height(height) {}
  REAL X = 0, Y = 0, Width = 0, Height = 0;
};

struct GdiplusStartupInput {
  std::uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
  void* NotificationHook = nullptr;
  void* NotificationUnhook = nullptr;
};

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

constexpr ULONG EncoderParameterValueTypeLong = 4;
struct EncoderParameter {
  GUID Guid;
  ULONG NumberOfValues;
  ULONG Type;
  void* Value;
};
struct EncoderParameters {
  UINT Count;
  EncoderParameter Parameter[1];
};
// The JPEG quality parameter (one long, 0..100).
extern const GUID EncoderQuality;

// Asked now and then while a thumbnail is made; never called here.
using GetThumbnailImageAbort = BOOL (*)(void* callbackData);

}  // namespace Gdiplus
