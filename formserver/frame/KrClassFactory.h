// The class object of the form class: creates form objects for the mail client and, with its two
// counters (forms alive, server locks), decides when the process may end: once both are 0 it
// asks the utility window to close, once. Registered with COM (local server, multiple use) and
// marked by a global atom named by the CLSID text from construction to destruction.
//
// Owned by the process object, which holds the first reference and deletes the object in its
// Shutdown; Release never deletes. One thread: the form server's.
#pragma once

#include "platform/com/oleauto.h"

class KrFormServer;

class KrClassFactory : public IClassFactory {
 public:
  // Adds the atom and registers the class; failures are logged and leave no registration.
  explicit KrClassFactory(REFCLSID clsid);
  KrClassFactory(const KrClassFactory&) = delete;
  KrClassFactory& operator=(const KrClassFactory&) = delete;
  // Revokes the registration and deletes the atom, each when made.
  virtual ~KrClassFactory();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  // Back at the owner's one reference, the close check runs.
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL lock) override;

  // A new form holding one reference; the form counter counts it until its destruction.
  HRESULT NewObject(KrFormServer** out);
  // From a form's destructor.
  void ObjDestroyedCallback();
  // Both counters at 0 and the utility window still published: WM_CLOSE to it, once.
  void CloseServerCheck();

  LONG GetObjectCount() const { return m_objects; }
  LONG GetLockCount() const { return m_locks; }
  LONG GetRefCount() const { return m_refCount; }
  ATOM GetAtom() const { return m_atom; }
  DWORD GetCookie() const { return m_cookie; }

 protected:
  // The new form object, not yet counted or referenced; null when it cannot be built.
  virtual KrFormServer* MakeForm();

 private:
  LONG m_refCount = 1;
  ATOM m_atom = 0;
  DWORD m_cookie = 0;
  LONG m_objects = 0;
  LONG m_locks = 0;
};
