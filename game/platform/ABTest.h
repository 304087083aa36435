// Remote experiment switches: each has an id, its data is a JSON text the shell delivers, read once per run
// on first use. Malformed data never stops the game: each switch falls back to safe values.
#pragma once

#include <string>

namespace Pellora::ABTest {

template <class T>
class BaseABTest {
 public:
  virtual ~BaseABTest() = default;
  // The switch, read on first access.
  static T& Instance() {
    static T instance;
    static const bool read = (instance.Init(), true);
    (void)read;
    return instance;
  }
  virtual int ID() const = 0;
  virtual void Init() = 0;
  // Asks the shell; the answer (empty when it fails) is kept in `ABJson`.
  virtual std::string getABData();
  virtual void Reset() { Init(); }
  const std::string& ABJson() const { return m_json; }

 protected:
  std::string m_json;
};

std::string FetchABData(int id);

template <class T>
std::string BaseABTest<T>::getABData() {
  m_json = FetchABData(ID());
  return m_json;
}

// Level gate and interval of interstitial ad breaks.
class AdABTest : public BaseABTest<AdABTest> {
 public:
  int ID() const override { return 772; }
  void Init() override;
  int bOpenAdLvCondition = 0;
  int bSecondAd = 0;  // in seconds
};

// Whether the subscription offer opens at game entry.
class SubscribeABTest : public BaseABTest<SubscribeABTest> {
 public:
  int ID() const override { return 1053; }
  void Init() override;
  bool bSwitch = false;
};

}  // namespace Pellora::ABTest
