list(APPEND QBASE_SOURCES
  Synchronization/QEvent.cpp
  Synchronization/QLastError.cpp
  Synchronization/QSynchronization.cpp
  Synchronization/QThread.cpp
  Synchronization/QThreadRun.cpp)
list(APPEND QBASE_DEPS kr_sync kr_window)
list(APPEND QBASE_TEST_SOURCES
  Synchronization/tests/QEvent_test.cpp
  Synchronization/tests/QThread_test.cpp
  Synchronization/tests/QThreadRun_test.cpp)
