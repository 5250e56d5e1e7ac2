// The document state every composer document has, until the application framework's document
// class takes this place: the modified flag. Documents derive from it and override only their
// destructor.
#pragma once

class KrDocumentBase {
 public:
  KrDocumentBase() = default;
  KrDocumentBase(const KrDocumentBase&) = delete;
  KrDocumentBase& operator=(const KrDocumentBase&) = delete;
  virtual ~KrDocumentBase() = default;

  bool IsModified() const { return m_modified; }
  void SetModifiedFlag(bool modified = true) { m_modified = modified; }

 private:
  bool m_modified = false;
};
