// Label sheets read from template files as gLabels writes them: lengths in
// every unit (a bare number being points), several layouts on one sheet
// counted along the rows, a part that names another with equiv, and what is
// not a sheet of rectangular labels left out.
#include "runtime/printer/sheet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>

namespace kw {
namespace {

TEST(SheetTest, LengthsInEveryUnit) {
  struct Case {
    const char* text;
    std::optional<double> points;
  } cases[] = {{"72", 72},
               {"72pt", 72},
               {"1in", 72},
               {"25.4mm", 72},
               {"2.54cm", 72},
               {"6pc", 72},
               {" 10mm ", 10 * kPointsPerMm},
               {"", std::nullopt},
               {"mm", std::nullopt},
               {"3 furlongs", std::nullopt}};
  for (const Case& c : cases) {
    auto got = glabels_length(c.text);
    ASSERT_EQ(got.has_value(), c.points.has_value()) << c.text;
    if (got) {
      EXPECT_NEAR(*got, *c.points, 1e-9) << c.text;
    }
  }
}

TEST(SheetTest, TemplatesOfOnesOwnWithLayoutsAndEquivalents) {
  const std::string file = testing::TempDir() + "/sheets-" + std::to_string(::getpid()) + ".xml";
  std::ofstream(file) << R"(<?xml version="1.0"?>
<Glabels-templates>
  <Template brand="Verein" part="2x2" size="A4" _description="two layouts">
    <Label-rectangle id="0" width="90mm" height="40mm" round="0">
      <Layout nx="2" ny="1" x0="10mm" y0="100mm" dx="95mm" dy="0"/>
      <Layout nx="2" ny="1" x0="10mm" y0="20mm" dx="95mm" dy="0"/>
    </Label-rectangle>
  </Template>
  <Template brand="Verein" part="2x2-B" equiv="2x2"/>
  <Template brand="Verein" part="rund" size="A4" _description="round">
    <Label-round id="0" radius="20mm"><Layout nx="1" ny="1" x0="0" y0="0"/></Label-round>
  </Template>
  <Template brand="Verein" part="klein" size="Other" width="4in" height="144" _description="x">
    <Label-rectangle id="0" width="1in" height="72"><Layout nx="4" ny="2" x0="0" y0="0" dx="72" dy="72"/></Label-rectangle>
  </Template>
</Glabels-templates>
)";
  const auto sheets = read_glabels_templates(file);
  ASSERT_EQ(sheets.size(), 3u) << "the round one is no sheet of rectangles";
  EXPECT_EQ(sheets[0].name, "Verein 2x2");
  ASSERT_EQ(sheets[0].cells.size(), 4u);
  const double mm = kPointsPerMm;
  const std::pair<double, double> want[] = {{10, 20}, {105, 20}, {10, 100}, {105, 100}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(sheets[0].cells[i].x, want[i].first * mm, 1e-6) << i;
    EXPECT_NEAR(sheets[0].cells[i].y, want[i].second * mm, 1e-6) << i;
  }
  EXPECT_EQ(sheets[1].name, "Verein 2x2-B");
  EXPECT_EQ(sheets[1].cells.size(), 4u) << "the layout of the part it names";
  EXPECT_EQ(sheets[2].cells.size(), 8u);
  EXPECT_DOUBLE_EQ(sheets[2].paper_w, 288);
  EXPECT_DOUBLE_EQ(sheets[2].paper_h, 144);

  // A file of one's own is named by its path: its first sheet.
  const SheetChoice own = find_label_sheet(file, "/nonexistent");
  ASSERT_TRUE(own.sheet) << own.error;
  EXPECT_EQ(own.sheet->name, "Verein 2x2");
  // Without the gLabels files the built-in sheets still answer.
  EXPECT_TRUE(find_label_sheet("zweckform  3475", "/nonexistent").sheet);
  EXPECT_NE(find_label_sheet("Herma 4226", "/nonexistent").error.find("Avery L7160"),
            std::string::npos);
  std::remove(file.c_str());
}

}  // namespace
}  // namespace kw
