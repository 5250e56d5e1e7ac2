list(APPEND QBASE_SOURCES
  System/QDynApi.cpp
  System/QGuid.cpp
  System/QNetBios.cpp
  System/QRegEdit.cpp
  System/QSecurityIdentifiers.cpp
  System/QSystemColor.cpp
  System/QSystemInfo.cpp)
list(APPEND QBASE_DEPS kr_module kr_registry kr_window)
list(APPEND QBASE_TEST_SOURCES
  System/tests/QGuid_test.cpp
  System/tests/QRegEdit_test.cpp
  System/tests/QSystemInfo_test.cpp)
