// The COM-style run time: per-thread apartments, task memory, CLSID/ProgID texts, activation of
// in-process servers (InprocServer32 names an absolute .so exporting DllGetClassObject) and local
// servers (LocalServer32 names an absolute program; see local_server.h for the transport), and
// class-object registration for servers.
//
// Apartments: CoInitialize(Ex) gives the calling thread an apartment (single-threaded unless
// COINIT_MULTITHREADED). Calls that arrive from other processes for objects of a single-threaded
// apartment run on its thread, one at a time, whenever that thread waits in an outgoing call,
// in CoWaitForMultipleHandles, or serves them from its message loop: the loop waits on
// platform::com::IncomingCallEvent() as well (MsgWaitForMultipleObjects) and calls
// platform::com::ServeIncomingCalls() when it is signalled. Calls for a multithreaded apartment
// run on a thread of their own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "platform/com/oleauto.h"

using LPCLSID = CLSID*;

// COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED (other bits are accepted and ignored).
// S_OK first time, S_FALSE again on the same thread, RPC_E_CHANGED_MODE for the other kind.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
HRESULT CoInitialize(LPVOID pvReserved);
// Balances one successful CoInitialize(Ex); the last one ends the apartment (its class objects
// are revoked, calls still waiting for it fail with RPC_E_DISCONNECTED).
void CoUninitialize();
// A single-threaded apartment; same answers as CoInitializeEx.
HRESULT OleInitialize(LPVOID pvReserved);
void OleUninitialize();

LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// "{XXXXXXXX-...}" (braces required) or, failing that, a ProgID; CO_E_CLASSSTRING otherwise.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);
// A CoTaskMemAlloc'ed "{...}" text.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// HKCR\<ProgID>\CLSID (or that of its CurVer); CO_E_CLASSSTRING when not registered.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// HKCR\CLSID\{..}\ProgID as CoTaskMemAlloc'ed text; REGDB_E_CLASSNOTREG when missing.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

// CLSCTX_INPROC_SERVER, CLSCTX_LOCAL_SERVER or any combination (CLSCTX_ALL, CLSCTX_SERVER); the
// in-process registrations and server are tried first. Needs an initialised thread
// (CO_E_NOTINITIALIZED). A local server answers with a proxy (see local_server.h).
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                         LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);
// CLSCTX_LOCAL_SERVER and/or CLSCTX_INPROC_SERVER; REGCLS_SINGLEUSE, MULTIPLEUSE, MULTI_SEPARATE,
// optionally REGCLS_SUSPENDED (other flags: E_INVALIDARG). A local registration opens the
// class's endpoint (CO_E_OBJISREG when another live server of the user holds it). Calls for
// objects of the class run on the registering thread's apartment.
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
// Opens the endpoints of class objects registered with REGCLS_SUSPENDED.
HRESULT CoResumeClassObjects();
// Closes every local endpoint (new activations go elsewhere); the registrations stay.
HRESULT CoSuspendClassObjects();
// The process's server reference count; CoReleaseServerProcess reaching 0 suspends the class
// objects (a server then starts shutting down).
ULONG CoAddRefServerProcess();
ULONG CoReleaseServerProcess();
// Waits for the handles (any, or all with COWAIT_WAITALL) while serving incoming calls.
// S_OK with the index, RPC_S_CALLPENDING (0x80010115) on time-out.
HRESULT CoWaitForMultipleHandles(DWORD dwFlags, DWORD dwTimeout, ULONG cHandles, LPHANDLE pHandles,
                                 LPDWORD lpdwindex);
// Asks loaded in-process servers DllCanUnloadNow and unloads those answering S_OK.
void CoFreeUnusedLibraries();

#define RPC_S_CALLPENDING KR_HR(0x80010115u)

namespace platform::com {

// Signalled while calls wait for the calling thread's apartment; null without an apartment.
HANDLE IncomingCallEvent();
// Runs the calls waiting for the calling thread's apartment; true when any ran.
bool ServeIncomingCalls();

// How long CoCreateInstance waits for a local server it started (default 30000 ms, process clock).
void SetServerStartTimeout(DWORD milliseconds);

// The endpoint of a local-server class in platform::RunDir() ("com-<CLSID>.sock").
std::string ClassEndpointPath(REFCLSID clsid);
// Connections are accepted only from the same user: the peer uid must equal ours.
bool PeerUidAllowed(uid_t peer_uid);
// Reads a connected unix socket's peer credentials and applies PeerUidAllowed.
bool CheckSocketPeer(int fd);

}  // namespace platform::com
