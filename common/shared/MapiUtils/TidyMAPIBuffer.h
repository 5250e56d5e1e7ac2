// Holders of the memory MAPI hands out. A MAPI call writes its result straight into a holder
// (through the address of its pointer); the holder gives the memory back when it goes out of
// scope, when it is filled again, or when an exception unwinds the function that owns it.
//
// Holders belong to the function or object that declares them; they are neither copied nor
// assigned.
#pragma once

#include "platform/mapi/mapi.h"

template <class T>
class TidyMAPIBuffer {
 public:
  TidyMAPIBuffer() = default;
  TidyMAPIBuffer(const TidyMAPIBuffer&) = delete;
  TidyMAPIBuffer& operator=(const TidyMAPIBuffer&) = delete;
  virtual ~TidyMAPIBuffer() { TidyMAPIBuffer::Free(); }

  // Gives the held buffer back to MAPI and empties the holder; an empty holder does nothing.
  virtual void Free() {
    if (m_p) {
      MAPIFreeBuffer(m_p);
      m_p = nullptr;
    }
  }

  T Get() const { return m_p; }
  operator T() const { return m_p; }
  T operator->() const { return m_p; }
  // The out-parameter of the next MAPI call. What is still held is freed first, so refilling a
  // holder never loses the earlier buffer.
  T* operator&() {
    Free();
    return &m_p;
  }

 protected:
  T m_p = nullptr;
};

// A property value array (GetProps, HrGetOneProp, arrays built for SetProps).
class TidyPropValueArray : public TidyMAPIBuffer<SPropValue*> {
 public:
  TidyPropValueArray() = default;
  ~TidyPropValueArray() override = default;
};

// A property tag array (GetIDsFromNames).
class TidyPropTagArray : public TidyMAPIBuffer<SPropTagArray*> {
 public:
  TidyPropTagArray() = default;
  ~TidyPropTagArray() override = default;
};

// Table rows: every row's property array goes with the row set (FreeProws).
class TidyRowSet : public TidyMAPIBuffer<SRowSet*> {
 public:
  TidyRowSet() = default;
  ~TidyRowSet() override { TidyRowSet::Free(); }
  void Free() override {
    if (m_p) {
      FreeProws(m_p);
      m_p = nullptr;
    }
  }
};
