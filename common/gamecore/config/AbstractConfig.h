// The row contract of the data tables, and the view of one JSON row object that a row fills itself
// from. The JSON library stays behind `ConfigRow`, so row headers need nothing but the standard library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Common::GameCore::Config {

// One row object of a table file. Each `Get` leaves `out` as it is when the member is absent (or null);
// a member of the wrong JSON type is reported by the loader and fails the table.
class ConfigRow {
 public:
  virtual ~ConfigRow() = default;
  virtual void Get(std::string_view name, int& out) const = 0;
  virtual void Get(std::string_view name, double& out) const = 0;
  virtual void Get(std::string_view name, bool& out) const = 0;
  virtual void Get(std::string_view name, std::string& out) const = 0;
  virtual void Get(std::string_view name, std::vector<int>& out) const = 0;
};

class IConfig {
 public:
  virtual ~IConfig() = default;
  virtual int Key() const = 0;
  // Called once after the row was filled. False means the row is malformed, which fails its whole table.
  virtual bool OnComplete() = 0;
};

// Base of every table row: the `key` column, and the columns of the row class read by `ReadColumns`.
class AbstractConfig : public IConfig {
 public:
  int Key() const override { return m_key; }
  bool OnComplete() override { return true; }
  void Fill(const ConfigRow& row) {
    row.Get("key", m_key);
    ReadColumns(row);
  }

 protected:
  virtual void ReadColumns(const ConfigRow& row) = 0;

 private:
  int m_key = 0;
};

}  // namespace Common::GameCore::Config
