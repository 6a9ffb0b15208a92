// Where printed text lands on today's paper, for the PDF printer: label
// sheets (a grid of cells on A4, as the gLabels template files describe
// them, or one of a few sheets built in) and the address field of a letter
// for a window envelope. All lengths are PDF points (1/72 inch), measured
// from the sheet's top left corner.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

inline constexpr double kPointsPerMm = 72.0 / 25.4;

// One sheet of labels: its paper and the top left corner of every cell,
// counted along the rows (top row first, left to right).
struct LabelSheet {
  std::string name;  // "Zweckform 3475"
  double paper_w = 0, paper_h = 0;
  double cell_w = 0, cell_h = 0;
  struct Cell {
    double x, y;
  };
  std::vector<Cell> cells;
};

// A length of a gLabels template ("70mm", "0.5in", "198.57", a bare number
// being points); nullopt for anything else.
std::optional<double> glabels_length(std::string_view text);

// The sheets a template file describes (brand + part; a template that names
// another with equiv takes its layout). Only rectangular labels count;
// paper sizes other than A4 and US-Letter need width and height given.
std::vector<LabelSheet> read_glabels_templates(const std::filesystem::path& file);

// The sheets built in, so that nothing must be installed: 3 × 8 of
// 70 × 36 mm, 3 × 8 of 70 × 37 mm, 3 × 7 of 63.5 × 38.1 mm.
const std::vector<LabelSheet>& builtin_label_sheets();

// Where the gLabels template files are installed (Debian's glabels-data).
inline const std::filesystem::path kGlabelsTemplates = "/usr/share/libglabels-3.0/templates";

// The sheet a KONTAKTWART_ETIKETTEN value names: "Brand Part" (case and
// blanks as typed do not matter), a bare part number that only one brand
// has, or the path of a template file of one's own (its first sheet). The
// gLabels files in templates are searched first, then the sheets built in.
// On failure the German reason, naming the sheets it knows or, for a part
// several brands have, those brands.
struct SheetChoice {
  std::optional<LabelSheet> sheet;
  std::string error;  // UTF-8
};
SheetChoice find_label_sheet(std::string_view setting,
                             const std::filesystem::path& templates = kGlabelsTemplates);

// The letter's address field, by DIN 5008 form: where the first line of the
// address block (line 11, column 8 with the start values) has its baseline
// and its left edge.
struct LetterWindow {
  double left;      // of column 8
  double baseline;  // of line 11
};
LetterWindow letter_window(char form);  // 'A' or 'B'

// How the PDF printer places its pages, from the environment:
// KONTAKTWART_ETIKETTEN (the sheet), KONTAKTWART_ERSTES_ETIKETT (the first
// cell to use, from 1), KONTAKTWART_DRUCKVERSATZ ("x;y" in millimetres,
// decimals with a comma or a point), KONTAKTWART_BRIEFFORM (A or B).
struct PagePlacement {
  std::optional<LabelSheet> sheet;  // none: labels go one under the other
  std::string sheet_error;          // why a label setting could not be taken (UTF-8)
  std::string letter_error;         // why KONTAKTWART_BRIEFFORM could not be taken
  std::size_t first_cell = 0;       // from 0
  double offset_x = 0, offset_y = 0;
  char letter_form = 'A';
};
PagePlacement page_placement_from_environment();

}  // namespace kw
