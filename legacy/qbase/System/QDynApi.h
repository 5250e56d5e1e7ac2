// The table of system functions that the library once bound at run time. The security, network
// and version functions are linked directly here (the platform refuses bare system library
// names), so there is nothing to bind: Load always succeeds and Unload has nothing to free.
#pragma once

class QDynApi {
 public:
  static bool Load();
  static void Unload();
  static bool IsLoaded();
};
