list(APPEND QBASE_SOURCES
  Synchronization/QEvent.cpp
  Synchronization/QLastError.cpp
  Synchronization/QSynchronization.cpp)
list(APPEND QBASE_DEPS kr_sync)
list(APPEND QBASE_TEST_SOURCES Synchronization/tests/QEvent_test.cpp)
if(TARGET kr_window)
  list(APPEND QBASE_SOURCES Synchronization/QThread.cpp Synchronization/QThreadRun.cpp)
  list(APPEND QBASE_DEPS kr_window)
  list(APPEND QBASE_TEST_SOURCES Synchronization/tests/QThread_test.cpp)
endif()
