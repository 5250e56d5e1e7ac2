/*
 * Turns a rectangle's edges into position and size by subtraction: left 10, right 110 gives width
 * 100.
 */
#include "foundation/time/CWinPosition.h"

CWinPosition::CWinPosition(int x, int y, int cx, int cy) : m_x(x), m_y(y), m_cx(cx), m_cy(cy) {}

CWinPosition::CWinPosition(const RECT& rect)
    : m_x(rect.left), m_y(rect.top), m_cx(rect.right - rect.left), m_cy(rect.bottom - rect.top) {}

CWinPosition::~CWinPosition() = default;
