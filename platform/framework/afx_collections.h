// The framework's collections: arrays by index, lists and maps walked by POSITION.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/framework/afx_object.h"
#include "platform/framework/afx_string.h"

// An empty tag, so a POSITION is an opaque pointer that only the collection that issued it can
// interpret. CList points it at a Node, CMap at a map entry; never pass one to another collection.
struct __POSITION {};
using POSITION = __POSITION*;

// An array by index. An index out of range is a programming error: std::out_of_range.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
 public:
  INT_PTR GetSize() const { return static_cast<INT_PTR>(v_.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  BOOL IsEmpty() const { return v_.empty(); }
  // An empty array gives -1, so a loop running up to and including this bound does nothing.
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  // New places hold default values; `grow_by` is accepted and has no effect.
  void SetSize(INT_PTR new_size, INT_PTR grow_by = -1) { v_.resize(new_size > 0 ? new_size : 0); }
  // The size drops to zero but the vector keeps its storage; FreeExtra is the request to give it
  // back.
  void RemoveAll() { v_.clear(); }
  void FreeExtra() { v_.shrink_to_fit(); }

  // A negative index converts to a huge unsigned one, so at() throws for it too.
  const TYPE& GetAt(INT_PTR i) const { return v_.at(i); }
  void SetAt(INT_PTR i, ARG_TYPE e) { v_.at(i) = e; }
  TYPE& ElementAt(INT_PTR i) { return v_.at(i); }
  const TYPE& operator[](INT_PTR i) const { return v_.at(i); }
  TYPE& operator[](INT_PTR i) { return v_.at(i); }
  // The pointer holds only until the array reallocates, which Add, Append, InsertAt, SetAtGrow and
  // SetSize may cause.
  TYPE* GetData() { return v_.data(); }
  const TYPE* GetData() const { return v_.data(); }

  // Grows the array when `i` is past the end.
  void SetAtGrow(INT_PTR i, ARG_TYPE e) {
    // With 2 elements and i = 5 the array becomes 6 long: places 2 to 4 hold defaults and 5 takes
    // `e`. A negative i skips the growth and throws below.
    if (i >= GetSize()) v_.resize(i + 1);
    v_.at(i) = e;
  }
  INT_PTR Add(ARG_TYPE e) {
    v_.push_back(e);
    return GetSize() - 1;
  }
  // The result is the index of the first appended element, which is the old size.
  INT_PTR Append(const CArray& other) {
    const INT_PTR at = GetSize();
    v_.insert(v_.end(), other.v_.begin(), other.v_.end());
    return at;
  }
  void Copy(const CArray& other) {
    if (this != &other) v_ = other.v_;
  }
  // Past the end: the array grows to take it.
  void InsertAt(INT_PTR i, ARG_TYPE e, INT_PTR count = 1) {
    // With 2 elements, i = 5 and count 1, the array first grows to 5 and the insertion makes it 6.
    if (i > GetSize()) v_.resize(i);
    v_.insert(v_.begin() + i, count > 0 ? count : 0, e);
  }
  void RemoveAt(INT_PTR i, INT_PTR count = 1) {
    // Checked here because vector::erase does not check its range. Removing 2 elements at index 3
    // of 4 throws, since 3 + 2 > 4, and leaves the array as it was.
    if (i < 0 || count < 0 || i + count > GetSize()) throw std::out_of_range("CArray::RemoveAt");
    v_.erase(v_.begin() + i, v_.begin() + i + count);
  }

  auto begin() { return v_.begin(); }
  auto end() { return v_.end(); }
  auto begin() const { return v_.begin(); }
  auto end() const { return v_.end(); }

 protected:
  // Protected so that the derived Serialize methods can stream the elements directly.
  std::vector<TYPE> v_;
};

class CStringArray : public CArray<CString, LPCTSTR> {
  DECLARE_DYNAMIC(CStringArray)
 public:
  // The count, then each text with its length prefix (CArchive's text form). Loading sizes the
  // array to the count first; an early end keeps what was read and leaves empty texts behind.
  void Serialize(CArchive& ar) override;
};

class CDWordArray : public CArray<DWORD, DWORD> {
  DECLARE_DYNAMIC(CDWordArray)
 public:
  void Serialize(CArchive& ar) override;
};
// No Serialize here or in CArray, so archiving goes to the one inherited from CObject.
class CUIntArray : public CArray<UINT, UINT> {
  DECLARE_DYNAMIC(CUIntArray)
};
class CWordArray : public CArray<WORD, WORD> {
  DECLARE_DYNAMIC(CWordArray)
};
class CByteArray : public CArray<BYTE, BYTE> {
  DECLARE_DYNAMIC(CByteArray)
};
// Holds bare pointers: removing elements or destroying the array does not free what they point to.
class CPtrArray : public CArray<void*, void*> {
  DECLARE_DYNAMIC(CPtrArray)
};
// The objects are not owned either, so whoever deletes them must do so before RemoveAll drops the
// pointers.
class CObArray : public CArray<CObject*, CObject*> {
  DECLARE_DYNAMIC(CObArray)
};

// A list walked by POSITION (a position stays valid until its element is removed).
template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
  using Items = std::list<TYPE>;
  using It = typename Items::iterator;
  // What a POSITION of this list really points to; it carries the iterator back to the element.
  struct Node : __POSITION {
    It it;
  };

 public:
  INT_PTR GetCount() const { return static_cast<INT_PTR>(items_.size()); }
  INT_PTR GetSize() const { return GetCount(); }
  BOOL IsEmpty() const { return items_.empty(); }
  TYPE& GetHead() { return items_.front(); }
  TYPE& GetTail() { return items_.back(); }
  POSITION AddHead(ARG_TYPE e) {
    items_.push_front(e);
    return Track(items_.begin());
  }
  POSITION AddTail(ARG_TYPE e) {
    items_.push_back(e);
    return Track(std::prev(items_.end()));
  }
  // The element is copied out before its removal. The list must not be empty, as front() has no
  // element to give then.
  TYPE RemoveHead() {
    TYPE e = items_.front();
    RemoveAt(Find(items_.begin()));
    return e;
  }
  TYPE RemoveTail() {
    TYPE e = items_.back();
    RemoveAt(Find(std::prev(items_.end())));
    return e;
  }
  void RemoveAll() {
    items_.clear();
    nodes_.clear();
  }
  POSITION GetHeadPosition() const { return items_.empty() ? nullptr : Find(items_.begin()); }
  POSITION GetTailPosition() const {
    return items_.empty() ? nullptr : Find(std::prev(items_.end()));
  }
  // `pos` moves on before the element is returned and becomes null after the last one. The caller
  // may therefore remove the element just visited, through a saved copy of the old position, and
  // continue.
  TYPE& GetNext(POSITION& pos) {
    It it = static_cast<Node*>(pos)->it;
    auto next = std::next(it);
    pos = next == items_.end() ? nullptr : Find(next);
    return *it;
  }
  TYPE& GetPrev(POSITION& pos) {
    It it = static_cast<Node*>(pos)->it;
    pos = it == items_.begin() ? nullptr : Find(std::prev(it));
    return *it;
  }
  TYPE& GetAt(POSITION pos) { return *static_cast<Node*>(pos)->it; }
  void SetAt(POSITION pos, ARG_TYPE e) { *static_cast<Node*>(pos)->it = e; }
  void RemoveAt(POSITION pos) {
    // The iterator is copied first because erasing the map entry destroys the Node behind `pos`.
    // That entry goes before the element, whose address is its key.
    It it = static_cast<Node*>(pos)->it;
    nodes_.erase(&*it);
    items_.erase(it);
  }
  // A null position means the head here and the tail in InsertAfter.
  POSITION InsertBefore(POSITION pos, ARG_TYPE e) {
    if (pos == nullptr) return AddHead(e);
    return Track(items_.insert(static_cast<Node*>(pos)->it, e));
  }
  POSITION InsertAfter(POSITION pos, ARG_TYPE e) {
    if (pos == nullptr) return AddTail(e);
    return Track(items_.insert(std::next(static_cast<Node*>(pos)->it), e));
  }
  // Compares with == and starts just behind `after`, so passing the last hit back finds the next
  // duplicate.
  POSITION Find(ARG_TYPE e, POSITION after = nullptr) const {
    auto it = after ? std::next(static_cast<Node*>(after)->it) : const_cast<Items&>(items_).begin();
    for (; it != items_.end(); ++it)
      if (*it == e) return Find(it);
    return nullptr;
  }
  // Walks the list step by step from the head, so the cost grows with the index.
  POSITION FindIndex(INT_PTR index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return Find(std::next(const_cast<Items&>(items_).begin(), index));
  }

 private:
  // Every insertion must pass through here: an element without a Node makes the lookups below
  // throw from at().
  POSITION Track(It it) {
    auto node = std::make_unique<Node>();
    node->it = it;
    POSITION pos = node.get();
    nodes_[&*it] = std::move(node);
    return pos;
  }
  POSITION Find(It it) const { return nodes_.at(&*it).get(); }
  POSITION Find(typename Items::const_iterator it) const { return nodes_.at(&*it).get(); }

  Items items_;
  // Keyed by element address, which works because std::list never moves its elements. Owns the
  // Nodes, so a POSITION dies with its entry.
  std::map<const TYPE*, std::unique_ptr<Node>> nodes_;
};

class CStringList : public CList<CString, LPCTSTR> {
  DECLARE_DYNAMIC(CStringList)
};
class CPtrList : public CList<void*, void*> {
  DECLARE_DYNAMIC(CPtrList)
};

// A map walked by POSITION in key order; Lookup answers whether the key is there.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
 public:
  INT_PTR GetCount() const { return static_cast<INT_PTR>(m_.size()); }
  INT_PTR GetSize() const { return GetCount(); }
  BOOL IsEmpty() const { return m_.empty(); }
  // A missing key returns FALSE and leaves `value` untouched.
  BOOL Lookup(ARG_KEY key, VALUE& value) const {
    auto it = m_.find(KEY(key));
    if (it == m_.end()) return FALSE;
    value = it->second;
    return TRUE;
  }
  // A missing key is added with a default value; use Lookup to ask without changing the map.
  VALUE& operator[](ARG_KEY key) { return m_[KEY(key)]; }
  void SetAt(ARG_KEY key, ARG_VALUE value) { m_[KEY(key)] = value; }
  BOOL RemoveKey(ARG_KEY key) { return m_.erase(KEY(key)) > 0; }
  void RemoveAll() { m_.clear(); }
  POSITION GetStartPosition() const { return m_.empty() ? nullptr : Pos(m_.begin()); }
  // The entry behind `pos` must still be in the map, as its key is read to find the place again.
  // Adding other keys in between is harmless, because std::map entries do not move.
  void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
    const auto* entry = reinterpret_cast<const std::pair<const KEY, VALUE>*>(pos);
    auto it = m_.find(entry->first);
    key = it->first;
    value = it->second;
    ++it;
    pos = it == m_.end() ? nullptr : Pos(it);
  }

 private:
  // The address of the entry itself serves as the position, so no side table is needed as in
  // CList.
  static POSITION Pos(typename std::map<KEY, VALUE>::const_iterator it) {
    return reinterpret_cast<POSITION>(const_cast<std::pair<const KEY, VALUE>*>(&*it));
  }
  std::map<KEY, VALUE> m_;
};

class CMapStringToString : public CMap<CString, LPCTSTR, CString, LPCTSTR> {
  DECLARE_DYNAMIC(CMapStringToString)
};
// The pointers are only stored: RemoveKey, RemoveAll and overwriting a key free nothing.
class CMapStringToPtr : public CMap<CString, LPCTSTR, void*, void*> {
  DECLARE_DYNAMIC(CMapStringToPtr)
};
class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {
  DECLARE_DYNAMIC(CMapPtrToPtr)
};
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {
  DECLARE_DYNAMIC(CMapWordToPtr)
};
