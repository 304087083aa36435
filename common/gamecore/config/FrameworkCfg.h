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

  const std::string& Key() const { return key_; }
  const std::string& Message() const { return message_; }
  const std::string& Cn() const { return cn_; }
  const std::string& Cn_SC() const { return cn_sc_; }
  const std::string& Cn_TR() const { return cn_tr_; }
  const std::string& De() const { return de_; }
  const std::string& Fr() const { return fr_; }
  const std::string& Es() const { return es_; }
  const std::string& Pt() const { return pt_; }
  const std::string& Jp() const { return jp_; }
  const std::string& Ru() const { return ru_; }
  const std::string& Th() const { return th_; }
  const std::string& Ko() const { return ko_; }

 private:
  std::string key_, message_, cn_, cn_sc_, cn_tr_, de_, fr_, es_, pt_, jp_, ru_, th_, ko_;
};

// Base address and key material of one remote service (row 3 the lottery service, row 7 image upload).
class ServerPrefixCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "ServerPrefixCfg";
  const std::string& Prefix() const { return prefix_; }
  const std::string& Test() const { return test_; }
  const std::string& ApiKey() const { return apiKey_; }
  const std::string& ApiSecret() const { return apiSecret_; }
  const std::string& DesKey() const { return desKey_; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  std::string prefix_, test_, apiKey_, apiSecret_, desKey_;
};

enum class EAudioType { BG = 0, UI = 1, Scene = 2 };

// One sound: clip path below "Audio/", volume in percent, the channel it plays on (0 = pooled source).
class AudioCfg final : public AbstractConfig {
 public:
  static constexpr const char* kTableName = "AudioCfg";
  const std::string& Path() const { return name_; }
  int Type() const { return type_; }
  float Volume() const { return static_cast<float>(volume_) / 100.0f; }
  bool Loop() const { return loop_; }
  int SourceId() const { return source_; }
  bool Skip() const { return skip_; }

 protected:
  void ReadColumns(const ConfigRow& row) override;

 private:
  std::string name_;
  int type_ = 0;
  int volume_ = 100;
  bool loop_ = false;
  int source_ = 0;
  bool skip_ = false;
};

}  // namespace Common::GameCore::Config
