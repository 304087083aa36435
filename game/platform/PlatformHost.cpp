/*
 * Keeps the process-wide pointer to the current host and implements the unattended host, which
 * turns each request into a log line and answers a retry dialog before the call returns.
 */
#include "game/platform/PlatformHost.h"

#include "engine/core/Log.h"

namespace Pellora {

namespace {
UnattendedHost g_unattended;
// Never null, so Get dereferences it unchecked. Set does not take ownership of the host.
IPlatformHost* g_host = &g_unattended;
}  // namespace

IPlatformHost& IPlatformHost::Get() {
  return *g_host;
}
void IPlatformHost::Set(IPlatformHost* host) {
  g_host = host ? host : &g_unattended;
}

void UnattendedHost::ShowToast(const std::string& messageKey) {
  engine::LogInfo("toast: " + messageKey);
}
void UnattendedHost::ShowIndicator(bool display) {
  engine::Log(engine::LogLevel::Debug, display ? "busy indicator on" : "busy indicator off");
}
void UnattendedHost::OpenRetryDialog(std::function<void(bool)> callback, bool) {
  engine::LogInfo("retry dialog dismissed: nobody to answer it");
  callback(false);
}
void UnattendedHost::OpenLogViewer() {
  engine::LogInfo("no in-game log viewer in this program");
}
void UnattendedHost::Quit() {
  engine::LogInfo("quit requested by the shell");
  m_quitAsked = true;
}

}  // namespace Pellora
