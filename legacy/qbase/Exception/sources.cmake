list(APPEND QBASE_SOURCES
  Exception/QErrorTables.cpp
  Exception/QException.cpp
  Exception/QFaultHandler.cpp)
list(APPEND QBASE_TEST_SOURCES
  Exception/tests/QException_test.cpp
  Exception/tests/QFaultHandler_test.cpp
  Exception/tests/QThrowSite_test.cpp)
