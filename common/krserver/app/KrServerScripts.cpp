/*
 * Registry scripts in ATL registrar syntax that enter the program and its classes under HKCR as a
 * local COM server. A ProgID leads to a CLSID, whose LocalServer32 names the executable and whose
 * AppID value points to the key the first script writes.
 */
#include "common/krserver/app/KrServerScripts.h"

// NoRemove keeps the AppID parent, shared with other programs, when the script is unregistered.
// "val" writes a named value; without it AppID would become a subkey.
const char kAppIdScript[] = R"(
HKCR
{
  NoRemove AppID
  {
    '%APPID%' = s 'KrServer'
    'KrServer.EXE'
    {
      val AppID = s '%APPID%'
    }
  }
}
)";

// ForceRemove clears the class's old key, subkeys included, before writing it anew. The CLSID
// stands in three places that must agree.
const char kKrApplicationScript[] = R"(
HKCR
{
  KrServer.CKrApplication.1 = s 'CKrApplication Class'
  {
    CLSID = s '{30749162-A842-4802-A4C4-EBE16D8A115A}'
  }
  KrServer.CKrApplication = s 'CKrApplication Class'
  {
    CLSID = s '{30749162-A842-4802-A4C4-EBE16D8A115A}'
    CurVer = s 'KrServer.CKrApplication.1'
  }
  NoRemove CLSID
  {
    ForceRemove {30749162-A842-4802-A4C4-EBE16D8A115A} = s 'CKrApplication Class'
    {
      ProgID = s 'KrServer.CKrApplication.1'
      VersionIndependentProgID = s 'KrServer.CKrApplication'
      ForceRemove 'Programmable'
      LocalServer32 = s '%MODULE%'
      val AppID = s '%APPID%'
    }
  }
}
)";

// CurVer leads from the unversioned ProgID to KrServer.KrOptions.1, so a new version number must
// change there too.
const char kKrOptionsScript[] = R"(
HKCR
{
  KrServer.KrOptions.1 = s 'KrOptions Class'
  {
    CLSID = s '{E08F1AC5-C833-4A42-BD54-25AED83F99F0}'
  }
  KrServer.KrOptions = s 'KrOptions Class'
  {
    CLSID = s '{E08F1AC5-C833-4A42-BD54-25AED83F99F0}'
    CurVer = s 'KrServer.KrOptions.1'
  }
  NoRemove CLSID
  {
    ForceRemove {E08F1AC5-C833-4A42-BD54-25AED83F99F0} = s 'KrOptions Class'
    {
      ProgID = s 'KrServer.KrOptions.1'
      VersionIndependentProgID = s 'KrServer.KrOptions'
      ForceRemove 'Programmable'
      LocalServer32 = s '%MODULE%'
      val AppID = s '%APPID%'
    }
  }
}
)";

// Same layout as the other class scripts; only names and CLSID differ.
const char kKrCMessageScript[] = R"(
HKCR
{
  KrServer.KrCMessage.1 = s 'KrCMessage Class'
  {
    CLSID = s '{93514B45-7258-4068-9341-187D3DEBF8AF}'
  }
  KrServer.KrCMessage = s 'KrCMessage Class'
  {
    CLSID = s '{93514B45-7258-4068-9341-187D3DEBF8AF}'
    CurVer = s 'KrServer.KrCMessage.1'
  }
  NoRemove CLSID
  {
    ForceRemove {93514B45-7258-4068-9341-187D3DEBF8AF} = s 'KrCMessage Class'
    {
      ProgID = s 'KrServer.KrCMessage.1'
      VersionIndependentProgID = s 'KrServer.KrCMessage'
      ForceRemove 'Programmable'
      LocalServer32 = s '%MODULE%'
      val AppID = s '%APPID%'
    }
  }
}
)";
