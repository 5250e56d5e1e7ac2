/*
 * Keeps one process-wide pointer to the program's QApp object and carries out its start. The
 * constructor stores the pointer, so GetApp answers null until the global object is built. InitApp
 * then fills in the object so that instance and name are in place before InitAccelerator and
 * Initialize run.
 */
#include "legacy/qbase/Application/QApp.h"

#include <atomic>

#include "legacy/qbase/Application/QGlobalData.h"
#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Utility/QString.h"

namespace {
constexpr const char* kSourceFile = ".\\Application\\QApp";
std::atomic<QApp*> g_app{nullptr};
}  // namespace

QApp::QApp() {
  g_app.store(this);
}

QApp::~QApp() {
  QException::FreeApplicationInfo();
  QApp* self = this;
  // Clears the pointer only while it still names this object; if a later QApp took its place, that
  // one stays recorded.
  g_app.compare_exchange_strong(self, nullptr);
}

QApp* QApp::GetApp() {
  return g_app.load();
}

HINSTANCE QApp::GetInstance() const {
  return QGlobalData::GetInstance();
}

bool QApp::InitApp(HINSTANCE instance, const char* command_line, int show_command) {
  QGlobalData::SetInstance(instance);
  m_commandLine = command_line != nullptr ? command_line : "";
  m_showCommand = show_command;

  m_resourceId = GetResourceId();
  if (m_resourceId == 0)
    throw QGenException(kSourceFile, "InitApp", 139,
                        "ResourceId not provided by client programmer.", 104, 0);
  QString name;
  name.LoadString(m_resourceId, instance);
  m_appName = name.empty() ? std::string("No name for application") : std::string(name);
  QException::SetApplicationInfo(40000, m_appName.c_str(), "1.0",
                                 "This is the standard disclamer.");

  if (!InitAccelerator()) return false;
  return Initialize();
}
