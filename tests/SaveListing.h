// The save inspector's listing, as the whole-game tests read it: one "key<TAB>name<TAB>type<TAB>value" line a
// key; a value the inspector could not decipher starts with "(unreadable:".
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace save_listing {

struct Listing {
  std::map<std::string, std::string> values;  // by stored key name
  std::map<std::string, std::string> names;   // the logical name, "?" for a key no list names
  bool unreadable = false;
};

inline Listing Parse(const std::string& text) {
  Listing listing;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cols;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      cols.push_back(line.substr(start, tab - start));
    cols.push_back(line.substr(start));
    if (cols.size() < 4) continue;
    if (cols[3].starts_with("(unreadable:")) listing.unreadable = true;
    listing.values[cols[0]] = cols[3];
    listing.names[cols[0]] = cols[1];
  }
  return listing;
}

}  // namespace save_listing
