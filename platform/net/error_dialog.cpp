// InternetErrorDlg: the credentials prompt is whatever the user interface (or a test) installed;
// without one the answer is Cancel, so a worker thread never waits on a dialog nobody sees.
#include <mutex>

#include "platform/base/errors.h"
#include "platform/net/internet_objects.h"
#include "platform/net/net_settings.h"
#include "platform/net/wininet.h"

namespace {

std::mutex g_handler_lock;
platform::InternetErrorDlgHandler& Handler() {
  static platform::InternetErrorDlgHandler handler;
  return handler;
}

}  // namespace

namespace platform {
void SetInternetErrorDlgHandler(InternetErrorDlgHandler handler) {
  std::lock_guard<std::mutex> guard(g_handler_lock);
  Handler() = std::move(handler);
}
}  // namespace platform

DWORD InternetErrorDlg(HWND parent, HINTERNET handle, DWORD error, DWORD flags, LPVOID* data) {
  using namespace platform::net;
  auto request = LookupAs<Request>(handle);
  if (!request) return ERROR_INVALID_HANDLE;
  platform::InternetErrorPrompt prompt;
  prompt.parent = parent;
  prompt.request = handle;
  prompt.error = error;
  prompt.flags = flags;
  prompt.status = request->sent ? request->status_code : 0;
  prompt.for_proxy = prompt.status == 407;
  if (flags & FLAGS_ERROR_UI_FILTER_FOR_ERRORS) {
    // Only an answer that asks for credentials is an error worth a prompt.
    if (request->sent && prompt.status != 401 && prompt.status != 407) return ERROR_SUCCESS;
  }
  const Connection& conn = *request->connection;
  if (prompt.for_proxy) {
    const Session& s = *conn.session;
    prompt.server = request->flags & INTERNET_FLAG_SECURE ? s.https_proxy : s.http_proxy;
  } else {
    prompt.server = conn.server;
  }
  if (flags & FLAGS_ERROR_UI_FLAGS_NO_UI) return ERROR_CANCELLED;

  platform::InternetErrorDlgHandler handler;
  {
    std::lock_guard<std::mutex> guard(g_handler_lock);
    handler = Handler();
  }
  platform::InternetErrorAnswer answer;
  if (handler) answer = handler(prompt);
  if (answer.result == ERROR_INTERNET_FORCE_RETRY &&
      (flags & FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS) && !answer.user.empty()) {
    // Kept on the session, as a caller typically closes the request and connection and retries
    // on new ones.
    Session& session = *conn.session;
    std::lock_guard<std::mutex> guard(session.lock);
    if (prompt.for_proxy) {
      session.options.proxy_user = answer.user;
      session.options.proxy_password = answer.password;
    } else {
      INTERNET_PORT port = conn.port;
      if (port == INTERNET_INVALID_PORT_NUMBER)
        port = ((request->flags | conn.flags) & INTERNET_FLAG_SECURE) ? INTERNET_DEFAULT_HTTPS_PORT
                                                                      : INTERNET_DEFAULT_HTTP_PORT;
      session.server_credentials[conn.server + ":" + std::to_string(port)] = {answer.user,
                                                                              answer.password};
    }
  }
  if (answer.result != ERROR_SUCCESS && answer.result != ERROR_CANCELLED &&
      answer.result != ERROR_INTERNET_FORCE_RETRY)
    return ERROR_CANCELLED;
  return answer.result;
}
