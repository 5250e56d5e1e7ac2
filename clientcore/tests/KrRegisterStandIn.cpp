// A stand-in for the account-registration library, for tests and the demo only. It plays a
// script: the file named by KR_REGISTER_SCRIPT holds one action per line,
//   <action code> <integer> <text 1>|<text 2>|...|<text 10>
// and every call of KrRegisterInternal takes the first line out of the file and writes it into
// the action record (FINISH when the script is used up). Each status record received is appended to
// the file named by KR_REGISTER_LOG as "status <code> <value> <t1>|<t2>|<t3>|<t4>|<t5>".
// KrRegisterInit answers KR_REGISTER_INIT_RESULT (0 when unset) and logs "init <key>".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "clientcore/KrRegisterApi.h"

using namespace clientcore;

namespace {

std::mutex g_lock;

void Log(const std::string& line) {
  const char* path = std::getenv("KR_REGISTER_LOG");
  if (path == nullptr) return;
  std::ofstream out(path, std::ios::app);
  out << line << "\n";
}

std::vector<std::string> ScriptLines() {
  std::vector<std::string> lines;
  const char* path = std::getenv("KR_REGISTER_SCRIPT");
  if (path == nullptr) return lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

const char* Text(const char* t) {
  return t != nullptr ? t : "";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int KrRegisterInit(const char* registry_key) {
  std::lock_guard<std::mutex> hold(g_lock);
  Log(std::string("init ") + Text(registry_key));
  const char* result = std::getenv("KR_REGISTER_INIT_RESULT");
  return result != nullptr ? std::atoi(result) : 0;
}

extern "C" __attribute__((visibility("default"))) int KrRegisterInternal(
    KRREGISTER_STATUS* status, KRREGISTER_ACTION* action) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::ostringstream s;
  s << "status " << status->StatusCode << " " << status->Value << " " << Text(status->Text1) << "|"
    << Text(status->Text2) << "|" << Text(status->Text3) << "|" << Text(status->Text4) << "|"
    << Text(status->Text5);
  Log(s.str());
  std::vector<std::string> lines = ScriptLines();
  if (lines.empty()) {
    action->ActionCode = KRACTION_FINISH;
    return 0;
  }
  const std::string first = lines.front();
  {
    std::ofstream rest(std::getenv("KR_REGISTER_SCRIPT"), std::ios::trunc);
    for (size_t i = 1; i < lines.size(); ++i) rest << lines[i] << "\n";
  }
  std::istringstream line(first);
  long code = 0, value = 0;
  line >> code >> value;
  std::string rest;
  std::getline(line, rest);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  action->ActionCode = code;
  action->Value = value;
  size_t start = 0;
  for (int i = 0; i < kRegisterTextCount; ++i) {
    const size_t bar = rest.find('|', start);
    const std::string text =
        start <= rest.size()
            ? rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start)
            : std::string();
    start = bar == std::string::npos ? rest.size() + 1 : bar + 1;
    if (action->Text[i] == nullptr) continue;
    const size_t n = std::min(text.size(), static_cast<size_t>(action->TextCapacity[i]));
    std::memcpy(action->Text[i], text.data(), n);
    action->Text[i][n] = '\0';
  }
  return 0;
}
