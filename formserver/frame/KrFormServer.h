// The form object for one open item of the message class "IPM.Note.Brevix". This part holds
// what the process needs of a form: the reference count, IUnknown and IDispatch, registration
// with the process's form list and the class factory for the object's lifetime, and the
// operations the process calls on every open form. The MAPI form interfaces build on it.
//
// Lives on the form server's one thread. The count starts at 0; KrClassFactory::NewObject hands
// the object out with one reference. While the class factory exists the object holds one
// reference on it and tells it when it is destroyed, so the last form can end the process.
#pragma once

#include "platform/com/oleauto.h"

class KrClassFactory;

// Save options of the form interfaces.
inline constexpr ULONG SAVEOPTS_SAVEIFDIRTY = 0;
inline constexpr ULONG SAVEOPTS_NOSAVE = 1;
inline constexpr ULONG SAVEOPTS_PROMPTSAVE = 2;

class KrFormServer : public IDispatch {
 public:
  explicit KrFormServer(KrClassFactory* factory);
  KrFormServer(const KrFormServer&) = delete;
  KrFormServer& operator=(const KrFormServer&) = delete;

  // IUnknown: IID_IUnknown and IID_IDispatch; anything else E_NOINTERFACE.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  // Deletes the object when the count reaches 0.
  STDMETHODIMP_(ULONG) Release() override;

  // IDispatch: no type information; names and calls are answered by the complete form.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                             DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

  // The add-in's status texts for one message; only an open read form passes them on.
  virtual void UpdateStatusWindow(const char* messageId, const char* recipients,
                                  const char* statuses);
  // Closes the form with the save options; with destroyFrame its frame window goes too.
  virtual HRESULT CmdCloseEx(ULONG saveOptions, bool destroyFrame);
  // Whether the account change concerns this form: a compose form with a frame.
  virtual bool WantsAccountChanges() const;
  // The frame re-reads the account.
  virtual void NotifyAccountChanges();

  LONG GetRefCount() const { return m_refCount; }

 protected:
  // Leaves the process's list and, while the factory exists, gives it back its reference.
  virtual ~KrFormServer();

 private:
  LONG m_refCount = 0;
  KrClassFactory* m_factory = nullptr;
};
