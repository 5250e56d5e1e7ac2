// A window's stored placement: an extra word, then left, top, width and height, each a signed
// 32-bit number. The member order is the 20-byte little-endian registry form read and written
// through GetData. No operation checks or normalises the numbers.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

class KrWindowPosition {
 public:
  KrWindowPosition(int x, int y, int cx, int cy) : m_data{0, x, y, cx, cy} {}
  explicit KrWindowPosition(const POINT& point) : m_data{0, point.x, point.y, 0, 0} {}
  KrWindowPosition(const POINT& point, const SIZE& size)
      : m_data{0, point.x, point.y, size.cx, size.cy} {}
  explicit KrWindowPosition(const RECT& rect) { SetRect(rect); }
  KrWindowPosition(const KrWindowPosition&) = default;
  KrWindowPosition& operator=(const KrWindowPosition&) = default;
  virtual ~KrWindowPosition() = default;

  int32_t GetReserved() const { return m_data[0]; }
  void SetReserved(int32_t value) { m_data[0] = value; }
  int32_t GetLeft() const { return m_data[1]; }
  int32_t GetTop() const { return m_data[2]; }
  int32_t GetWidth() const { return m_data[3]; }
  int32_t GetHeight() const { return m_data[4]; }
  void SetLeft(int32_t x) { m_data[1] = x; }
  void SetTop(int32_t y) { m_data[2] = y; }
  void SetWidth(int32_t cx) { m_data[3] = cx; }
  void SetHeight(int32_t cy) { m_data[4] = cy; }
  void SetPosition(const POINT& point) { SetPosition(point.x, point.y); }
  void SetPosition(int32_t x, int32_t y) { m_data[1] = x, m_data[2] = y; }
  void SetSize(const SIZE& size) { SetSize(size.cx, size.cy); }
  void SetSize(int32_t cx, int32_t cy) { m_data[3] = cx, m_data[4] = cy; }
  void SetRect(const RECT& rect) {
    m_data[1] = rect.left;
    m_data[2] = rect.top;
    m_data[3] = rect.right - rect.left;
    m_data[4] = rect.bottom - rect.top;
  }
  void SetPositionAndSize(int32_t x, int32_t y, int32_t cx, int32_t cy) {
    SetPosition(x, y);
    SetSize(cx, cy);
  }
  POINT GetPosition() const { return POINT{m_data[1], m_data[2]}; }
  SIZE GetSize() const { return SIZE{m_data[3], m_data[4]}; }
  RECT GetRect() const {
    return RECT{m_data[1], m_data[2], m_data[1] + m_data[3], m_data[2] + m_data[4]};
  }

  // The stored form: the five members in order, 20 bytes.
  void* GetData() { return m_data; }
  const void* GetData() const { return m_data; }
  static constexpr DWORD GetDataSize() { return 20; }

 private:
  // reserved, x, y, cx, cy: the stored order.
  int32_t m_data[5] = {0, 0, 0, 0, 0};
};
