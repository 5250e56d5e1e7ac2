/*
 * Fills the common part of request objects: the core constructors read the machine identifier and
 * SPID, and the longest one adds the caller's texts, with null stored as empty.
 */
#include "clientcore/KrRequest.h"

namespace clientcore {

KrRequest::KrRequest(int type_id) : TypeId(type_id) {}

KrRequest::KrRequest(KrCoreContext& core, int type_id)
    : Identifier(core.MachineIdentifier()), SPID(core.GetSPID()), TypeId(type_id), core_(&core) {}

KrRequest::KrRequest(KrCoreContext& core, int type_id, const char* language, const char* ip_address,
                     const char* application_id)
    : KrRequest(core, type_id) {
  Language = RecordText(language);
  IPAddress = RecordText(ip_address);
  ApplicationID = RecordText(application_id);
}

}  // namespace clientcore
