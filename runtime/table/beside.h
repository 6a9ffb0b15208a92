// Where a table or index file is written anew before it is renamed over
// the old one: beside it, NAME.NEU. What an interrupted write left there
// is removed when the table or index is next opened for writing.
#pragma once

#include <filesystem>

namespace kw {

inline std::filesystem::path beside(const std::filesystem::path& p) {
  std::filesystem::path tmp = p;
  tmp += ".NEU";
  return tmp;
}

}  // namespace kw
