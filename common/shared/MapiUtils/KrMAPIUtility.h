// A small helper around one MAPI session: the default message store (logging on when there is no
// session yet, and flushing the spooler queues when the setting FQFlush asks for it), the
// spooler's status object, a text property read through a stream, and the system's named
// properties one at a time.
//
// Used on the thread that owns the session; the log is the application's and outlives this.
#pragma once

#include <string>

#include "platform/framework/atl_base.h"
#include "platform/mapi/mapi.h"

class QLog;

class KrMAPIUtility {
 public:
  explicit KrMAPIUtility(IMAPISession* session = nullptr, QLog* log = nullptr);
  virtual ~KrMAPIUtility();
  KrMAPIUtility(const KrMAPIUtility&) = delete;
  KrMAPIUtility& operator=(const KrMAPIUtility&) = delete;

  // The store marked as default in the session's store table (the argument's session, else this
  // utility's, else a new logon kept here).
  HRESULT GetDefaultMsgStore(IMsgStore** store, IMAPISession* session = nullptr);
  // The spooler's status object (the status table's MAPI_SPOOLER row).
  HRESULT GetSpoolerStatus(IMAPIStatus** status);
  // The property's whole text in a MAPI buffer (chained to `parent` when given) that the caller
  // frees; *text stays null on failure.
  HRESULT ReadStreamProperty(IMAPIProp* object, ULONG tag, void* parent, char** text);

  // The untyped tag of one name (created when missing).
  HRESULT GetNamedPropTag(IMAPIProp* object, MAPINAMEID name, ULONG* tag);
  // As MapiUtils::GetNamedProp.
  HRESULT GetNamedProp(IMAPIProp* object, MAPINAMEID name, SPropValue** value,
                       BOOL* exists = nullptr, int create = 1);
  HRESULT SetNamedPropBool(IMAPIProp* object, MAPINAMEID name, USHORT value);
  HRESULT SetNamedPropLong(IMAPIProp* object, MAPINAMEID name, LONG value);

  IMAPISession* GetSession() const { return m_session; }

 private:
  void Log(int level, const std::string& text) const;
  HRESULT SetNamedPropValue(IMAPIProp* object, MAPINAMEID name, ULONG type, const _PV& value);

  CComPtr<IMAPISession> m_session;
  QLog* m_log;
};
