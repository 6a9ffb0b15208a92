#include "address/help.h"

#include <gtest/gtest.h>

#include "runtime/text/text.h"
#include "screen/windows.h"
#include "tests/support/program_fixture.h"

namespace kw {
namespace {
using namespace kw::literals;

constexpr uint8_t kMagenta = 0x0D;  // colour "13"

class HelpTest : public testing::ProgramTest {
 protected:
  HelpTest() {
    // help 2: twelve lines, the last one the full 60 characters
    testing::TableWriter w(dir(), "HELP");
    w.tables().go_to(2);
    for (int l = 1; l <= 11; ++l)
      w.set("FELD" + std::to_string(l), Value("Hilfe zu Bild 2, Zeile " + std::to_string(l)));
    w.set("FELD12", Value(std::string(59, '-') + ">"));
  }
  void SetUp() override {
    Runtime& r = rt();
    r.keyboard.set_f1([&r] { r.call("HELP"); });
    r.keyboard.set_function_key(10, "\xF6");
    for (const auto& [name, v] :
         std::initializer_list<std::pair<const char*, Value>>{{"FARBE1", "+/1"},
                                                              {"SELBER", "1"},
                                                              {"HELP", 2},
                                                              {"HELPNR", 1},
                                                              {"MODULE", "m0101GET"},
                                                              {"CONSW", "0"},
                                                              {"WAHL", ""},
                                                              {"SPECIAL", false}})
      r.vars.set_global(name, v);
    // the module's table in work area 1
    r.tables.select(1);
    r.tables.use("M01");
    testing::fill_pattern(r.screen);
    r.screen.set_color("2/0");
    before = r.screen.page(0);
    probe().on_read = [this, &r] {
      Seen s;
      s.page = r.screen.page(0);
      s.console = r.out.console();
      s.consw = r.vars.text("CONSW");
      s.module = r.vars.text("MODULE");
      seen.push_back(s);
    };
  }

  struct Seen {
    Page page;
    bool console;
    std::string consw, module;
  };
  static std::string row(const Page& p, int r) {
    Screen s;
    s.page(0) = p;
    return s.row_text(r);
  }

  Page before;
  std::vector<Seen> seen;
};

TEST_F(HelpTest, WindowShowsTheHelpOfThisScreenAndClosesWithoutATrace) {
  probe().push('q');
  HELP(rt());

  ASSERT_EQ(seen.size(), 1u);
  const Page& p = seen[0].page;
  const std::string rule = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "═"_cp;
    return s;
  }();
  EXPECT_EQ(row(p, 5).substr(8, 62), std::string("╔"_cp) + rule + std::string("╗"_cp));
  EXPECT_EQ(row(p, 19).substr(8, 62), std::string("╚"_cp) + rule + std::string("╝"_cp));
  EXPECT_EQ(row(p, 6).substr(8, 62), std::string("║"_cp) + " H I L F S M E N U E" +
                                         std::string(40, ' ') + std::string("║"_cp));
  for (int l = 1; l <= 11; ++l)
    EXPECT_EQ(row(p, 6 + l).substr(9, 60),
              text::pad("Hilfe zu Bild 2, Zeile " + std::to_string(l), 60));
  // a line of 60 ends just left of the right border
  EXPECT_EQ(row(p, 18).substr(9, 61), std::string(59, '-') + ">" + std::string("║"_cp));
  // outside the frame the screen stands as it was
  EXPECT_EQ(row(p, 4), row(before, 4));
  EXPECT_EQ(row(p, 20), row(before, 20));
  EXPECT_EQ(row(p, 10).substr(0, 8), row(before, 10).substr(0, 8));
  EXPECT_EQ(row(p, 10).substr(70), row(before, 10).substr(70));
  // frame and text in "13", the title in FARBE1
  EXPECT_EQ(p[5 * 160 + 8 * 2 + 1], kMagenta);
  EXPECT_EQ(p[7 * 160 + 9 * 2 + 1], kMagenta);
  EXPECT_EQ(p[6 * 160 + 10 * 2 + 1], parse_colors("+/1", Colors{}).standard);
  EXPECT_EQ(seen[0].module, "HELP");
  EXPECT_FALSE(seen[0].console);

  EXPECT_EQ(rt().screen.page(0), before);
  EXPECT_EQ(rt().vars.text("MODULE"), "m0101GET");
  EXPECT_EQ(rt().vars.text("WAHL"), "q");
  EXPECT_EQ(rt().tables.current(), 1);
  EXPECT_EQ(rt().tables.alias(), "M01");
  EXPECT_TRUE(rt().out.console());
  EXPECT_EQ(rt().screen.colors().standard, kMagenta);
  rt().tables.select(9);
  EXPECT_EQ(rt().tables.alias(), "HELP");
}

TEST_F(HelpTest, F1InAKeyWaitOpensItAndTheClosingKeyIsNotPassedOn) {
  probe().push(key::kF1);
  probe().push('q');  // closes the window
  probe().push('z');  // the wait's own key
  EXPECT_EQ(rt().keyboard.wait(), "z");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(row(seen[1].page, 6).substr(10, 19), "H I L F S M E N U E");
  EXPECT_EQ(seen[2].page, before);
  EXPECT_EQ(rt().screen.page(0), before);
}

TEST_F(HelpTest, F1InAFormEditComesBackToTheFieldAsItWas) {
  rt().vars.set_global("NAME", std::string(10, ' '));
  rt().get_var(21, 5, "NAME");
  probe().type("ab");
  probe().push(key::kF1);
  probe().push('q');  // closes the window, is not typed into the field
  probe().type("c");
  probe().push(key::kEnter);
  Page at_f1{}, after_help{};
  int reads = 0;
  probe().on_read = [&] {
    ++reads;
    if (reads == 3) at_f1 = rt().screen.page(0);       // F1 is next
    if (reads == 5) after_help = rt().screen.page(0);  // "c" is next
  };
  rt().form.read();
  EXPECT_EQ(reads, 6);
  EXPECT_EQ(after_help, at_f1);
  EXPECT_EQ(rt().vars.text("NAME"), "abc       ");
  EXPECT_EQ(rt().vars.text("MODULE"), "m0101GET");
}

TEST_F(HelpTest, F1InsideTheHelpWindowDoesNothing) {
  probe().push(key::kF1);
  probe().push(key::kF1);  // inside the window
  probe().push('q');
  probe().push('z');
  EXPECT_EQ(rt().keyboard.wait(), "z");
  ASSERT_EQ(seen.size(), 4u);
  // the window stays as it was; a second window would have saved it over
  // the first screen, so closing would not give that back
  EXPECT_EQ(seen[2].page, seen[1].page);
  EXPECT_EQ(seen[2].module, "HELP");
  EXPECT_EQ(rt().screen.page(0), before);
  EXPECT_EQ(rt().vars.text("MODULE"), "m0101GET");
}

TEST_F(HelpTest, TwiceOnTheSameScreenShowsTheSameText) {
  for (int i = 0; i < 2; ++i) {
    probe().push(key::kF1);
    probe().push('q');
  }
  probe().push('z');
  rt().keyboard.wait();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1].page, seen[3].page);
  EXPECT_EQ(rt().screen.page(0), before);
}

TEST_F(HelpTest, F1WhileAMessageWaitsLeavesTheConsoleOff) {
  probe().push(key::kF1);     // inside the message wait
  probe().push('q');          // closes the help window
  probe().push(key::fn(10));  // answers the message
  KOMMUN(rt());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].module, "HELP");
  // back in the message wait: console still off, the flag taken back
  EXPECT_FALSE(seen[2].console);
  EXPECT_EQ(seen[2].consw, "0");
  EXPECT_EQ(row(seen[2].page, 3).substr(21, 25), "S Y S T E M M E L D U N G");
  EXPECT_EQ(rt().vars.text("WAHL"), "\xF6");
  EXPECT_TRUE(rt().out.console());
  EXPECT_EQ(rt().screen.page(0), before);
}

TEST_F(HelpTest, HelpNumberPastTheTableGivesAnEmptyWindow) {
  rt().vars.set_global("HELP", 40);
  probe().push('q');
  HELP(rt());
  ASSERT_EQ(seen.size(), 1u);
  for (int r = 7; r <= 18; ++r) EXPECT_EQ(row(seen[0].page, r).substr(9, 60), std::string(60, ' '));
  EXPECT_EQ(rt().screen.page(0), before);
}

TEST_F(HelpTest, GrowingBoxEndsAtTheHelpWindowsHeight) {
  rt().vars.set_global("EX", 5);
  rt().vars.set_global("EY", 8);
  EFFEKT2(rt());
  const Screen& s = rt().screen;
  EXPECT_EQ(s.char_at(5, 8), 0xC9);
  EXPECT_EQ(s.char_at(5, 61), 0xBB);
  EXPECT_EQ(s.char_at(19, 8), 0xC8);
  EXPECT_EQ(s.char_at(19, 61), 0xBC);
  for (int r = 6; r <= 18; ++r) EXPECT_EQ(s.row_text(r).substr(9, 52), std::string(52, ' '));
  // right of the last stage the screen is untouched
  EXPECT_EQ(s.row_text(10).substr(62), row(before, 10).substr(62));
  EXPECT_EQ(s.colors().standard, kMagenta);
}

// The two stages beyond the message window's nine reach the terminal too.
TEST_F(HelpTest, GrowingBoxShowsItsLastStages) {
  rt().vars.set_global("EX", 5);
  rt().vars.set_global("EY", 8);
  term().record_draws();
  EFFEKT2(rt());
  std::vector<Page> drawn;
  for (const auto& d : term().recorded())
    if (d.hold_ms == 0) drawn.push_back(d.page);
  ASSERT_EQ(drawn.size(), 11u);
  auto cell = [](const Page& p, int r, int c) { return p[static_cast<size_t>((r * kCols + c) * 2)]; };
  EXPECT_EQ(cell(drawn[9], 17, 57), 0xBC) << "50 by 13";
  EXPECT_NE(cell(drawn[9], 19, 61), 0xBC);
  EXPECT_EQ(cell(drawn[10], 19, 61), 0xBC) << "54 by 15";
}

}  // namespace
}  // namespace kw
