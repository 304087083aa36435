/*
 * Provides the single AppFace holder, created on first use, and the fixed sample device
 * description it reports by default.
 */
#include "network/httpclient/AppFace.h"

namespace Network {

AppFace& AppFace::Self() {
  static AppFace self;
  return self;
}

std::string AppFace::GetDevicesInfo() {
  return R"({"app_version_number":1,"channel":"desktop","country":"US","did":"sample-device",)"
         R"("user_type":0,"lang":"en","net_type":"wifi","phone_model":"desktop",)"
         R"("system_version_name":"linux"})";
}

}  // namespace Network
