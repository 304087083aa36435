/*
 * Copies named columns of a table row into the fields of the framework's row classes. MessageCfg
 * reads its own text key, while the other two read no key column here.
 */
#include "common/gamecore/config/FrameworkCfg.h"

namespace Common::GameCore::Config {

void MessageCfg::Fill(const ConfigRow& row) {
  row.Get("key", m_key);
  row.Get("message", m_message);
  row.Get("cn", m_cn);
  row.Get("cn_sc", m_cn_sc);
  row.Get("cn_tr", m_cn_tr);
  row.Get("de", m_de);
  row.Get("fr", m_fr);
  row.Get("es", m_es);
  row.Get("pt", m_pt);
  row.Get("jp", m_jp);
  row.Get("ru", m_ru);
  row.Get("th", m_th);
  row.Get("ko", m_ko);
}

void ServerPrefixCfg::ReadColumns(const ConfigRow& row) {
  row.Get("prefix", m_prefix);
  row.Get("test", m_test);
  row.Get("apiKey", m_apiKey);
  row.Get("apiSecret", m_apiSecret);
  row.Get("desKey", m_desKey);
}

void AudioCfg::ReadColumns(const ConfigRow& row) {
  row.Get("name", m_name);
  row.Get("type", m_type);
  // Stored as a whole percentage; Volume() divides by 100, so 80 is returned as 0.8.
  row.Get("volume", m_volume);
  row.Get("loop", m_loop);
  row.Get("source", m_source);
  row.Get("skip", m_skip);
}

}  // namespace Common::GameCore::Config
