// A window's position and size in screen coordinates, as the windows save and restore it.
#pragma once

#include "platform/base/types.h"

class CWinPosition {
 public:
  CWinPosition() = default;
  // Position and size.
  CWinPosition(int x, int y, int cx, int cy);
  // From a window rectangle's four edges; a right edge left of the left edge gives a negative
  // width, which is kept.
  explicit CWinPosition(const RECT& rect);
  virtual ~CWinPosition();
  CWinPosition(const CWinPosition&) = default;
  CWinPosition& operator=(const CWinPosition&) = default;

  int GetLeft() const { return m_x; }
  int GetTop() const { return m_y; }
  int GetWidth() const { return m_cx; }
  int GetHeight() const { return m_cy; }
  void SetLeft(int x) { m_x = x; }
  void SetTop(int y) { m_y = y; }
  void SetWidth(int cx) { m_cx = cx; }
  void SetHeight(int cy) { m_cy = cy; }

 private:
  int m_reserved = 0;  // kept for the record's layout; nothing reads it
  int m_x = 0;
  int m_y = 0;
  int m_cx = 0;
  int m_cy = 0;
};
