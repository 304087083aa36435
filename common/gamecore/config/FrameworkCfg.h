// Rows of the framework's own tables: localised texts, service addresses and credentials, sounds.
#pragma once

#include <string>

#include "common/gamecore/config/AbstractConfig.h"

namespace Common::GameCore::Config {

// One localised text. Indexed by its text key, not by an integer, so it is not an `AbstractConfig`.
class MessageCfg {
 public:
  static constexpr const char* kTableName = "MessageCfg";
  void Fill(const ConfigRow& row);

  const std::string& Key() const { return m_key; }
  const std::string& Message() const { return m_message; }
  const std::string& Cn() const { return m_cn; }
  const std::string& Cn_SC() const { return m_cn_sc; }
  const std::string& Cn_TR() const { return m_cn_tr; }
  const std::string& De() const { return m_de; }
  const std::string& Fr() const { return m_fr; }
  const std::string& Es() const { return m_es; }
  const std::string& Pt() const { return m_pt; }
  const std::string& Jp() const { return m_jp; }
  const std::string& Ru() const { return m_ru; }
  const std::string& Th() const { return m_th; }
  const std::string& Ko() const { return m_ko; }

 private:
  std::string m_key, m_message, m_cn, m_cn_sc, m_cn_tr, m_de, m_fr, m_es, m_pt, m_jp, m_ru, m_th, m_ko;
};

// Base address and key material of one remote service (row 3 the lottery service, row 7 image upload).
class ServerPrefixCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "ServerPrefixCfg";
  const std::string& Prefix() const { return m_prefix; }
  const std::string& Test() const { return m_test; }
  const std::string& ApiKey() const { return m_apiKey; }
  const std::string& ApiSecret() const { return m_apiSecret; }
  const std::string& DesKey() const { return m_desKey; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  std::string m_prefix, m_test, m_apiKey, m_apiSecret, m_desKey;
};

enum class EAudioType { BG = 0, UI = 1, Scene = 2 };

// One sound: clip path below "Audio/", volume in percent, the channel it plays on (0 = pooled source).
class AudioCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "AudioCfg";
  const std::string& Path() const { return m_name; }
  int Type() const { return m_type; }
  float Volume() const { return static_cast<float>(m_volume) / 100.0f; }
  bool Loop() const { return m_loop; }
  int SourceId() const { return m_source; }
  bool Skip() const { return m_skip; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  std::string m_name;
  int m_type = 0;
  int m_volume = 100;
  bool m_loop = false;
  int m_source = 0;
  bool m_skip = false;
};

}  // namespace Common::GameCore::Config
