/*
 * Turns the settings for label sheets, print offset and letter form into positions in points.
 * page_placement_from_environment resolves the sheet first through find_label_sheet, because the
 * first cell is checked against that sheet's cells. find_label_sheet gathers candidates from
 * template files and the built-in list, then matches by full name and after that by part number.
 * Template files are read in two passes: parse_template handles each element alone, then
 * read_glabels_templates fills in those that borrow a layout. Bad input comes back as nullopt, a
 * shorter list or a German message.
 */
#include "runtime/printer/sheet.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <system_error>

#include "runtime/text/text.h"

namespace kw {
namespace {

constexpr double kA4W = 210 * kPointsPerMm, kA4H = 297 * kPointsPerMm;
constexpr double kLetterW = 8.5 * 72, kLetterH = 11 * 72;

// A missing attribute and an empty one both give "", so callers test for empty. xmlGetProp hands
// out a copy that has to be released with xmlFree.
std::string attr(xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

bool named(xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE &&
         xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Upper case without blanks: how a typed sheet name is compared.
std::string key_of(std::string_view s) {
  // "zweckform  3475" and "Zweckform 3475" both become "ZWECKFORM3475". Bytes outside a to z pass
  // unchanged, so UTF-8 letters must match exactly.
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t') out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

// The cells of a layout element, appended.
bool add_layout(xmlNode* layout, LabelSheet& s) {
  // atoi gives 0 for a missing or non-numeric count, which the range check below refuses.
  const auto nx = std::atoi(attr(layout, "nx").c_str()), ny = std::atoi(attr(layout, "ny").c_str());
  auto x0 = glabels_length(attr(layout, "x0")), y0 = glabels_length(attr(layout, "y0"));
  auto dx = glabels_length(attr(layout, "dx")), dy = glabels_length(attr(layout, "dy"));
  if (nx <= 0 || ny <= 0 || nx > 100 || ny > 100 || !x0 || !y0) return false;
  // A step is required only where there is a second column or row. With nx 1 a missing dx counts
  // as 0 and is multiplied by column 0 anyway; with nx 2, x0 10mm and dx 95mm the columns start at
  // 10 and 105 mm.
  if ((nx > 1 && !dx) || (ny > 1 && !dy)) return false;
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c)
      s.cells.push_back({*x0 + c * dx.value_or(0), *y0 + r * dy.value_or(0)});
  return true;
}

// While equiv is set, sheet holds nothing but its name; read_glabels_templates supplies the rest.
struct Parsed {
  LabelSheet sheet;
  std::string equiv;  // the part whose layout this one takes
  std::string brand;
};

std::optional<Parsed> parse_template(xmlNode* t) {
  Parsed p;
  p.brand = attr(t, "brand");
  const std::string part = attr(t, "part");
  if (p.brand.empty() || part.empty()) return std::nullopt;
  p.sheet.name = p.brand + " " + part;
  p.equiv = attr(t, "equiv");
  // The part named may stand later in the file, so it is looked up once all templates are parsed.
  if (!p.equiv.empty()) return p;
  const std::string size = attr(t, "size");
  if (size == "A4") {
    p.sheet.paper_w = kA4W, p.sheet.paper_h = kA4H;
  } else if (size == "US-Letter") {
    p.sheet.paper_w = kLetterW, p.sheet.paper_h = kLetterH;
  } else {
    auto w = glabels_length(attr(t, "width")), h = glabels_length(attr(t, "height"));
    if (!w || !h) return std::nullopt;
    p.sheet.paper_w = *w, p.sheet.paper_h = *h;
  }
  for (xmlNode* c = t->children; c; c = c->next) {
    if (!named(c, "Label-rectangle")) continue;
    auto w = glabels_length(attr(c, "width")), h = glabels_length(attr(c, "height"));
    if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    p.sheet.cell_w = *w, p.sheet.cell_h = *h;
    for (xmlNode* l = c->children; l; l = l->next)
      if (named(l, "Layout") && !add_layout(l, p.sheet)) return std::nullopt;
    break;  // the first label shape of the template
  }
  // Templates without a rectangular label, such as round ones, end here, as do rectangles without
  // a layout.
  if (p.sheet.cells.empty()) return std::nullopt;
  // Several layouts on one sheet: along the rows all the same.
  std::stable_sort(p.sheet.cells.begin(), p.sheet.cells.end(),
                   [](const LabelSheet::Cell& a, const LabelSheet::Cell& b) {
                     // Two cells whose tops differ by less than 0.01 point are ordered by x, so
                     // rounding between layouts does not split a row.
                     return a.y < b.y - 0.01 || (a.y < b.y + 0.01 && a.x < b.x);
                   });
  return p;
}

// The paper is A4 for each of these. The inner loop runs over columns, so cells are already in row
// order: for the L7160 the third column starts at 7.21 + 2 * 66.04 = 139.29 mm.
LabelSheet builtin(const char* name, double w_mm, double h_mm, int nx, int ny, double x0_mm,
                   double y0_mm, double dx_mm, double dy_mm) {
  LabelSheet s{name, kA4W, kA4H, w_mm * kPointsPerMm, h_mm * kPointsPerMm, {}};
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c)
      s.cells.push_back({(x0_mm + c * dx_mm) * kPointsPerMm, (y0_mm + r * dy_mm) * kPointsPerMm});
  return s;
}

std::optional<double> millimetres(std::string_view s) {
  std::string t = text::trim(s);
  std::replace(t.begin(), t.end(), ',', '.');
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // The whole text must be a number strictly between -100 and 100. Written as a negated range, the
  // test refuses NaN too.
  if (end != t.c_str() + t.size() || !(v > -100 && v < 100)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> glabels_length(std::string_view text) {
  std::string t = text::trim(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str()) return std::nullopt;
  // end points into t, at the first character after the number; trimming lets "10 mm" pass like
  // "10mm".
  const std::string unit = text::trim(std::string_view(end));
  if (unit.empty() || unit == "pt") return v;
  if (unit == "mm") return v * kPointsPerMm;
  if (unit == "cm") return v * 10 * kPointsPerMm;
  if (unit == "in") return v * 72;
  if (unit == "pc") return v * 12;
  return std::nullopt;
}

std::vector<LabelSheet> read_glabels_templates(const std::filesystem::path& file) {
  std::vector<LabelSheet> out;
  xmlDoc* doc =
      xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return out;
  std::vector<Parsed> all;
  std::map<std::string, std::size_t> by_part;  // "BRAND PART" -> index of a sheet with a layout
  if (xmlNode* root = xmlDocGetRootElement(doc))
    for (xmlNode* t = root->children; t; t = t->next)
      if (named(t, "Template"))
        if (auto p = parse_template(t)) all.push_back(std::move(*p));
  // The tree can go now: the parsed entries hold their own string copies.
  xmlFreeDoc(doc);
  // Only sheets with a layout of their own are indexed, so an equiv naming another equiv is not
  // followed and that template is dropped. For duplicate names emplace keeps the first.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].equiv.empty()) by_part.emplace(key_of(all[i].sheet.name), i);
  for (Parsed& p : all) {
    if (!p.equiv.empty()) {
      auto it = by_part.find(key_of(p.brand + " " + p.equiv));
      if (it == by_part.end()) continue;
      // The assignment below overwrites the whole sheet, name included, so the name is put back
      // afterwards.
      std::string name = p.sheet.name;
      p.sheet = all[it->second].sheet;
      p.sheet.name = name;
    }
    out.push_back(p.sheet);
  }
  return out;
}

const std::vector<LabelSheet>& builtin_label_sheets() {
  static const std::vector<LabelSheet> sheets = {
      builtin("Zweckform 3475", 70.05, 36.03, 3, 8, 0, 4.43, 70.05, 36.03),
      builtin("Zweckform 3474", 70, 37, 3, 8, 0, 0, 70, 37),
      builtin("Avery L7160", 63.5, 38.1, 3, 7, 7.21, 15.15, 66.04, 38.1),
  };
  return sheets;
}

SheetChoice find_label_sheet(std::string_view setting, const std::filesystem::path& templates) {
  const std::string wanted = text::trim(setting);
  std::error_code ec;
  // A file of one's own.
  if (wanted.find('/') != std::string::npos || wanted.ends_with(".xml")) {
    auto sheets = read_glabels_templates(wanted);
    if (sheets.empty())
      return {std::nullopt,
              "KONTAKTWART_ETIKETTEN: in \"" + wanted + "\" steht kein lesbarer Etikettenbogen"};
    return {sheets.front(), {}};
  }
  std::vector<LabelSheet> known;
  // A missing directory sets ec instead of throwing; the loop is then skipped and the built-in
  // sheets remain.
  for (auto it = std::filesystem::directory_iterator(templates, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const auto& p = it->path();
    if (p.extension() == ".xml" && p.filename().string().find("templates") != std::string::npos)
      for (auto& s : read_glabels_templates(p)) known.push_back(std::move(s));
  }
  // Added last, so a template file's sheet wins over a built-in one with the same name.
  for (const auto& s : builtin_label_sheets()) known.push_back(s);

  const std::string key = key_of(wanted);
  for (const auto& s : known)
    if (key_of(s.name) == key) return {s, {}};
  // A bare part number: the brands that have it.
  std::vector<const LabelSheet*> parts;
  // The part is what follows the first blank: "3475" finds "Zweckform 3475". A name already
  // collected is skipped, so a sheet both installed and built in does not look ambiguous. The
  // pointers refer into known, which must not grow from here on.
  for (const auto& s : known) {
    const std::string part = key_of(s.name.substr(s.name.find(' ') + 1));
    if (part == key &&
        std::none_of(parts.begin(), parts.end(), [&](auto* o) { return o->name == s.name; }))
      parts.push_back(&s);
  }
  if (parts.size() == 1) return {*parts.front(), {}};
  if (parts.size() > 1) {
    std::string brands;
    for (auto* s : parts)
      brands += (brands.empty() ? "" : ", ") + s->name.substr(0, s->name.find(' '));
    return {std::nullopt,
            "KONTAKTWART_ETIKETTEN: den Bogen " + wanted + " gibt es bei mehreren Herstellern (" +
                brands + "); bitte mit Hersteller angeben, z. B. \"" + parts.front()->name + "\""};
  }
  std::string names;
  for (const auto& s : builtin_label_sheets()) names += (names.empty() ? "" : ", ") + s.name;
  // Cannot wrap below zero, since known contains every built-in sheet.
  std::size_t others = known.size() - builtin_label_sheets().size();
  return {std::nullopt,
          "KONTAKTWART_ETIKETTEN: unbekannter Etikettenbogen \"" + wanted + "\"; bekannt sind " +
              names +
              (others > 0 ? " und " + std::to_string(others) + " B\xC3\xB6gen aus gLabels"
                          : std::string(" (weitere mit dem Paket glabels-data)"))};
}

LetterWindow letter_window(char form) {
  // The address field of DIN 5008 begins 27 mm (form A) or 45 mm (form B)
  // from the top, its text 25 mm from the left; the first line's baseline
  // stands 9.22 mm into the field, as the common letter classes set it.
  const double top = (form == 'B' ? 45.0 : 27.0) + 9.224;
  return {25.0 * kPointsPerMm, top * kPointsPerMm};
}

PagePlacement page_placement_from_environment() {
  PagePlacement p;
  auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? text::trim(v) : std::string();
  };
  // The three label settings share sheet_error, and the first failure is the one kept.
  auto fail = [&p](std::string why) {
    if (p.sheet_error.empty()) p.sheet_error = std::move(why);
  };
  if (const std::string s = env("KONTAKTWART_ETIKETTEN"); !s.empty()) {
    SheetChoice c = find_label_sheet(s);
    p.sheet = std::move(c.sheet);
    if (!c.error.empty()) fail(c.error);
  }
  if (const std::string s = env("KONTAKTWART_ERSTES_ETIKETT"); !s.empty()) {
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    // Without a sheet there is no upper bound to check. With 24 cells, 1 to 24 are accepted and
    // stored as 0 to 23.
    if (*end != '\0' || n < 1 || (p.sheet && static_cast<std::size_t>(n) > p.sheet->cells.size()))
      fail("KONTAKTWART_ERSTES_ETIKETT: \"" + s + "\" ist kein Feld des Bogens" +
           (p.sheet ? " (1 bis " + std::to_string(p.sheet->cells.size()) + ")" : std::string()));
    else
      p.first_cell = static_cast<std::size_t>(n - 1);
  }
  if (const std::string s = env("KONTAKTWART_DRUCKVERSATZ"); !s.empty()) {
    const auto semi = s.find(';');
    auto x = semi == std::string::npos ? std::nullopt : millimetres(s.substr(0, semi));
    auto y = semi == std::string::npos ? std::nullopt : millimetres(s.substr(semi + 1));
    // Both halves must parse or neither offset is applied. "1,5;-0,5" gives about 4.25 and -1.42
    // points.
    if (!x || !y)
      fail("KONTAKTWART_DRUCKVERSATZ: \"" + s + "\" ist nicht x;y in Millimetern (z. B. 1,5;-0,5)");
    else
      p.offset_x = *x * kPointsPerMm, p.offset_y = *y * kPointsPerMm;
  }
  if (const std::string s = env("KONTAKTWART_BRIEFFORM"); !s.empty()) {
    // Clearing bit 0x20 turns an ASCII lower-case letter into upper case: 'b' 0x62 becomes 'B'
    // 0x42. Other input leaves the form at 'A'.
    if (s == "A" || s == "a" || s == "B" || s == "b")
      p.letter_form = static_cast<char>(s[0] & ~0x20);
    else
      p.letter_error = "KONTAKTWART_BRIEFFORM: \"" + s + "\" ist weder A noch B";
  }
  return p;
}

}  // namespace kw
