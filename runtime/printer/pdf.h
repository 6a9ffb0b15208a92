// The PDF printer (pdf_sink.cc): A4, 10 characters and 6 lines to the inch,
// the 80 columns of the continuous-form printers across the sheet (margins
// of 3.4 mm) and 67 lines down it (margins of 6.7 mm).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/file.h"
#include "runtime/printer/printer.h"

namespace kw {

inline constexpr std::size_t kPdfLines = 67;
inline constexpr std::size_t kPdfColumns = 80;

// A sink that writes each print job as the PDF file path (name: as the
// setting gave it, for messages), through fs.
std::unique_ptr<PrintSink> make_pdf_sink(const std::filesystem::path& path, std::string name,
                                         std::shared_ptr<FileSystem> fs = posix_file_system());

}  // namespace kw
