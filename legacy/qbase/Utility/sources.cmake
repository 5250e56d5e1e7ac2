list(APPEND QBASE_SOURCES Utility/QHeap.cpp Utility/QMessageBox.cpp Utility/QSystemErrorText.cpp)
list(APPEND QBASE_DEPS kr_module kr_controls)
