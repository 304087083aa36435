#include "common/gamecore/config/FrameworkCfg.h"

namespace Common::GameCore::Config {

void MessageCfg::Fill(const ConfigRow& row) {
  row.Get("key", key_);
  row.Get("message", message_);
  row.Get("cn", cn_);
  row.Get("cn_sc", cn_sc_);
  row.Get("cn_tr", cn_tr_);
  row.Get("de", de_);
  row.Get("fr", fr_);
  row.Get("es", es_);
  row.Get("pt", pt_);
  row.Get("jp", jp_);
  row.Get("ru", ru_);
  row.Get("th", th_);
  row.Get("ko", ko_);
}

void ServerPrefixCfg::ReadColumns(const ConfigRow& row) {
  row.Get("prefix", prefix_);
  row.Get("test", test_);
  row.Get("apiKey", apiKey_);
  row.Get("apiSecret", apiSecret_);
  row.Get("desKey", desKey_);
}

void AudioCfg::ReadColumns(const ConfigRow& row) {
  row.Get("name", name_);
  row.Get("type", type_);
  row.Get("volume", volume_);
  row.Get("loop", loop_);
  row.Get("source", source_);
  row.Get("skip", skip_);
}

}  // namespace Common::GameCore::Config
