#include "address/help.h"

#include <gtest/gtest.h>

#include "names/names.h"
#include "runtime/text/text.h"
#include "screen/windows.h"
#include "tests/support/program_fixture.h"
#include "tests/support/screen_expect.h"

namespace kw {
namespace {
using namespace kw::literals;
using testing::overlay;
using testing::screen_rows;

constexpr uint8_t kMagenta = 0x0D;  // colour "13"

class HelpTest : public testing::ProgramTest {
 protected:
  HelpTest() {
    // help 2: twelve lines, the last one the full 60 characters
    testing::TableWriter w(dir(), "HELP");
    w.tables().go_to(2);
    const std::vector<std::string> lines = help_two();
    for (size_t l = 0; l < lines.size(); ++l)
      w.set("FELD" + std::to_string(l + 1), Value(lines[l]));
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
      r.vars.set_global(Var(name), v);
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
      s.consw = r.vars.text(var::CONSW);
      s.module = r.vars.text(var::MODULE);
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

  // The help window (rows 5 to 19, columns 8 to 69) over the screen as it
  // was: the title over twelve lines of help.
  std::vector<std::string> help_window(std::vector<std::string> lines) const {
    lines.insert(lines.begin(), " H I L F S M E N U E");
    lines.resize(13);
    return overlay(screen_rows(before), 5, 8, testing::double_box(60, lines));
  }

  // The twelve lines of help 2 as the fixture writes them.
  static std::vector<std::string> help_two() {
    std::vector<std::string> lines;
    for (int l = 1; l <= 11; ++l) lines.push_back("Hilfe zu Bild 2, Zeile " + std::to_string(l));
    lines.push_back(std::string(59, '-') + ">");
    return lines;
  }

  Page before;
  std::vector<Seen> seen;
};

TEST_F(HelpTest, WindowShowsTheHelpOfThisScreenAndClosesWithoutATrace) {
  probe().push('q');
  HELP(rt());

  ASSERT_EQ(seen.size(), 1u);
  const Page& p = seen[0].page;
  // outside the frame the screen stands as it was; a line of 60 ends just
  // left of the right border
  EXPECT_SCREEN(p, help_window(help_two()));
  // frame and text in "13", the title in FARBE1
  EXPECT_EQ(p[5 * 160 + 8 * 2 + 1], kMagenta);
  EXPECT_EQ(p[7 * 160 + 9 * 2 + 1], kMagenta);
  EXPECT_EQ(p[6 * 160 + 10 * 2 + 1], parse_colors("+/1", Colors{}).standard);
  EXPECT_EQ(seen[0].module, "HELP");
  EXPECT_FALSE(seen[0].console);

  EXPECT_EQ(rt().screen.page(0), before);
  EXPECT_EQ(rt().vars.text(var::MODULE), "m0101GET");
  EXPECT_EQ(rt().vars.text(var::WAHL), "q");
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
  EXPECT_SCREEN(seen[1].page, help_window(help_two()));
  EXPECT_EQ(seen[2].page, before);
  EXPECT_EQ(rt().screen.page(0), before);
}

TEST_F(HelpTest, F1InAFormEditComesBackToTheFieldAsItWas) {
  rt().vars.set_global(Var("NAME"), std::string(10, ' '));
  rt().get_var(21, 5, Var("NAME"));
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
  EXPECT_EQ(rt().vars.text(Var("NAME")), "abc       ");
  EXPECT_EQ(rt().vars.text(var::MODULE), "m0101GET");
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
  EXPECT_EQ(rt().vars.text(var::MODULE), "m0101GET");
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
  EXPECT_EQ(rt().vars.text(var::WAHL), "\xF6");
  EXPECT_TRUE(rt().out.console());
  EXPECT_EQ(rt().screen.page(0), before);
}

TEST_F(HelpTest, HelpNumberPastTheTableGivesAnEmptyWindow) {
  rt().vars.set_global(var::HELP, 40);
  probe().push('q');
  HELP(rt());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_SCREEN(seen[0].page, help_window({}));
  EXPECT_EQ(rt().screen.page(0), before);
}

TEST_F(HelpTest, GrowingBoxEndsAtTheHelpWindowsHeight) {
  rt().vars.set_global(var::EX, 5);
  rt().vars.set_global(var::EY, 8);
  EFFEKT2(rt());
  // an empty frame, the screen around it untouched
  EXPECT_SCREEN(rt().screen, overlay(screen_rows(before), 5, 8,
                                     testing::double_box(52, std::vector<std::string>(13))));
  EXPECT_EQ(rt().screen.colors().standard, kMagenta);
}

// The two stages beyond the message window's nine reach the terminal too.
TEST_F(HelpTest, GrowingBoxShowsItsLastStages) {
  rt().vars.set_global(var::EX, 5);
  rt().vars.set_global(var::EY, 8);
  term().record_draws();
  EFFEKT2(rt());
  std::vector<Page> drawn;
  for (const auto& d : term().recorded())
    if (d.hold_ms == 0) drawn.push_back(d.page);
  ASSERT_EQ(drawn.size(), 11u);
  auto cell = [](const Page& p, int r, int c) {
    return p[static_cast<size_t>((r * kCols + c) * 2)];
  };
  EXPECT_EQ(cell(drawn[9], 17, 57), 0xBC) << "50 by 13";
  EXPECT_NE(cell(drawn[9], 19, 61), 0xBC);
  EXPECT_EQ(cell(drawn[10], 19, 61), 0xBC) << "54 by 15";
}

}  // namespace
}  // namespace kw
