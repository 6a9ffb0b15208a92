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
#include "runtime/printer/sheet.h"

namespace kw {

inline constexpr std::size_t kPdfLines = 67;
inline constexpr std::size_t kPdfColumns = 80;

// A sink that writes each print job as the PDF file path (name: as the
// setting gave it, for messages). Text jobs are set in the middle of A4;
// letter jobs so that the address block with the start margins lies in the
// address field of the envelope's window (a page whose text would then
// leave the sheet is set as a text page); label jobs, with a sheet placed,
// label by label into the sheet's cells. The file is written through fs.
std::unique_ptr<PrintSink> make_pdf_sink(const std::filesystem::path& path, std::string name,
                                         PagePlacement placement = {},
                                         std::shared_ptr<FileSystem> fs = posix_file_system());

// A calibration page for a sheet of labels: every cell's border and
// number, moved by the placement's offset, written as the PDF file path.
// The German reason on failure, empty on success.
std::string write_sheet_probe(const std::filesystem::path& path, const LabelSheet& sheet,
                              const PagePlacement& placement);

}  // namespace kw
