// The directory the fuzz targets name their tables in: the names must be
// found on disk (empty files), the bytes come from the in-memory files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace kw::fuzz {

inline std::filesystem::path place(std::initializer_list<const char*> names) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kw-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  std::filesystem::path dir(tmpl);
  for (const char* n : names) std::ofstream(dir / n).flush();
  return dir;
}

}  // namespace kw::fuzz
