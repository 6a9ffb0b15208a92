#include "runtime/text/phonetic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/text/similarity.h"
#include "runtime/text/text.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using namespace kw::literals;
namespace text = kw::text;

TEST(KoelnerPhonetik, PublishedExamplesAndTheRulesAtTheirEdges) {
  struct Case {
    std::string_view name, code;
  } cases[] = {
      {"Müller-Lüdenscheidt"_cp, "65752682"},
      {"Breschnew", "17863"},
      {"Wikipedia", "3412"},
      {"Meier", "67"},
      {"Mayr", "67"},
      {"Maier", "67"},
      {"Müller"_cp, "657"},
      {"Mueller", "657"},
      {"Schmidt", "862"},
      {"Smith", "862"},
      {"Christopher", "478237"},  // C first before H
      {"Cäsar"_cp, "487"},        // ä as a: C first before A
      {"Cyrus", "878"},           // C first before another letter
      {"Acker", "047"},           // C before K; the leading vowel kept
      {"Alexander", "0548627"},   // X as 48
      {"Hexe", "048"},            // H first gives nothing
      {"Weiß"_cp, "38"},          // ß as s
      {"Stadt", "822"},           // D/T not before C, S, Z; dt merged
      {"Matz", "68"},             // T before Z
      {"Philipp", "351"},         // P before H
      {"Heinz-Otto 2.", "0682"},  // hyphen, blank, digits and dot passed over
      {"", ""},
      {"1234", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text::koelner_phonetik(c.name), c.code) << text::to_utf8(c.name);
}

TEST(JaroWinkler, KnownValues) {
  struct Case {
    std::string_view a, b;
    double want;
  } cases[] = {
      {"martha", "marhta", 0.961},  // Winkler's examples
      {"dwayne", "duane", 0.840},  {"dixon", "dicksonx", 0.813},
      {"hans", "hans", 1.0},       {"", "", 1.0},
      {"hans", "", 0.0},           {"abc", "xyz", 0.0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(text::jaro_winkler(c.a, c.b), c.want, 0.0005) << c.a << " " << c.b;
  EXPECT_GE(text::jaro_winkler("christina", "christine"), 0.92);
  EXPECT_LT(text::jaro_winkler("hans", "heinz"), 0.92);
}

// Names built from German spellings (ch, sch, ck, ph, x, c before all sorts
// of letters, umlauts, ß, hyphens), coded here and by Python's abydos.
std::vector<std::string> generated_names(int n) {
  static const char* const parts[] = {
      "Sch", "Ch", "C",  "ck", "ph", "x",  "ks", "q",  "qu", "ä",  "ö",  "ü",  "ß",  "tz",
      "ds",  "dt", "th", "h",  "y",  "j",  "ei", "ai", "ie", "ue", "oe", "ae", "z",  "ca",
      "ce",  "ci", "co", "cu", "cl", "cr", "cx", "sc", "zc", "kx", "qx", "mm", "nn", "ll",
      "rr",  "b",  "p",  "d",  "t",  "f",  "v",  "w",  "g",  "k",  "l",  "m",  "n",  "r",
      "s",   "a",  "e",  "i",  "o",  "u",  "-",  "Ph", "Th", "Zc", "X",  "Y",  "Ü",  "Ö"};
  std::mt19937 rng(2026);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    std::string s;
    int k = 1 + static_cast<int>(rng() % 6);
    for (int j = 0; j < k; ++j) s += parts[rng() % (sizeof parts / sizeof parts[0])];
    out.push_back(s);
  }
  return out;
}

TEST(KoelnerPhonetik, AgreesWithAbydosOnGeneratedNames) {
  kw::testing::TempDir dir("kw-phon");
  auto names = generated_names(4000);
  {
    std::ofstream f(dir / "names.txt");
    for (size_t i = 0; i < names.size(); ++i)
      f << names[i] << '\t' << names[(i * 7 + 3) % names.size()] << '\n';
  }
  // The test's own Python, not the first one on the PATH: abydos belongs
  // to Debian's.
  const std::string script =
      "import sys\n"
      "from abydos.phonetic import Koelner\n"
      "from abydos.distance import JaroWinkler\n"
      "k = Koelner(); jw = JaroWinkler()\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    a, b = line.rstrip('\\n').split('\\t')\n"
      "    print(k.encode(a) or '-', '%.9f' % jw.sim(a.lower(), b.lower()))\n";
  {
    std::ofstream f(dir / "oracle.py");
    f << script;
  }
  auto r = kw::testing::run_command("/usr/bin/python3 '" + (dir / "oracle.py").string() + "' '" +
                                    (dir / "names.txt").string() + "'");
  ASSERT_TRUE(r.ok()) << "python3-abydos missing? (scripts/deps.sh test)";
  std::istringstream lines(r.out);
  std::string code;
  double sim = 0;
  int codes_differ = 0, sims_differ = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(lines >> code >> sim) << "line " << i;
    if (code == "-") code.clear();
    const std::string a = text::lower(text::from_utf8(names[i]));
    const std::string b = text::lower(text::from_utf8(names[(i * 7 + 3) % names.size()]));
    const std::string mine = text::koelner_phonetik(text::from_utf8(names[i]));
    if (mine != code && ++codes_differ <= 10)
      ADD_FAILURE() << names[i] << ": " << mine << " abydos " << code;
    // The same letters for abydos (Unicode) and here (CP437 bytes) only
    // where both are ASCII.
    bool ascii = true;
    for (char c : names[i] + names[(i * 7 + 3) % names.size()]) ascii = ascii && c > 0;
    if (ascii && std::abs(text::jaro_winkler(a, b) - sim) > 1e-6 && ++sims_differ <= 10)
      ADD_FAILURE() << a << " / " << b << ": " << text::jaro_winkler(a, b) << " abydos " << sim;
  }
  EXPECT_EQ(codes_differ, 0);
  EXPECT_EQ(sims_differ, 0);
}

// The comparison that stops at the first differing digit gives what
// comparing the whole codes gives: for each generated name its own code,
// the code cut short or made longer, and the codes of other names.
TEST(KoelnerPhonetik, ComparedSoundBySound) {
  const auto names = generated_names(4000);
  int alike = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = text::from_utf8(names[i]);
    const std::string code = text::koelner_phonetik(name);
    SCOPED_TRACE(names[i] + " " + code);
    EXPECT_TRUE(text::koelner_phonetik_is(name, code));
    EXPECT_FALSE(text::koelner_phonetik_is(name, code + "0"));
    EXPECT_FALSE(text::koelner_phonetik_is(name, code + code.substr(0, 1) + "7"));
    if (!code.empty()) {
      EXPECT_FALSE(text::koelner_phonetik_is(name, code.substr(0, code.size() - 1)));
    }
    for (std::size_t j : {i * 7 + 3, i + 1, i * 13 + 5}) {
      const std::string other = text::koelner_phonetik(text::from_utf8(names[j % names.size()]));
      EXPECT_EQ(text::koelner_phonetik_is(name, other), other == code) << other;
      alike += other == code;
    }
  }
  EXPECT_GT(alike, 0);  // some pairs that sound alike were compared too
  // Longer than the comparison's own buffer.
  const std::string long_name = std::string(70, 'M') + std::string("eier-Lüdenscheidt"_cp);
  EXPECT_TRUE(text::koelner_phonetik_is(long_name, text::koelner_phonetik(long_name)));
  EXPECT_TRUE(text::koelner_phonetik_is("", ""));
  EXPECT_FALSE(text::koelner_phonetik_is("", "6"));
}
