// The local-server transport (internal). One connection per activation: a unix stream socket in
// the user's private run folder, peer uid checked on both ends. Both ends may call: requests
// (create, invoke, names, query, connection points) and one-way releases travel as
// length-prefixed frames; a caller waits serving the calls that reach its own apartment, so a
// server calling back into a waiting client does not deadlock, and delivering the messages other
// threads and processes send to its windows (posted ones wait for its own loop), so a server
// that sends to its caller's window before answering does not deadlock either. Objects cross as
// references into the sending end's export table; the receiving end gets a proxy (IDispatch, plus
// the connection-point interfaces) whose last Release travels back. A broken connection ends every
// waiting call with RPC_E_DISCONNECTED and releases what the peer held.
#pragma once

#include <memory>
#include <string>

#include "platform/com/apartment.h"
#include "platform/com/com_runtime.h"

namespace platform::com::detail {

// Client side: connects to the class's endpoint, starting LocalServer32 with "-Embedding" when
// nobody listens, and creates an object there (riid is answered by a local proxy).
HRESULT CreateLocalServerInstance(REFCLSID clsid, REFIID riid, void** ppv);
// A class-object proxy whose CreateInstance does the same.
HRESULT GetLocalServerClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// Server side: one listening endpoint per local class registration.
class Endpoint;
// Opens the endpoint of clsid; CO_E_OBJISREG when another live server holds it.
HRESULT OpenEndpoint(REFCLSID clsid, std::shared_ptr<Endpoint>* out);
void CloseEndpoint(const std::shared_ptr<Endpoint>& endpoint);

}  // namespace platform::com::detail
