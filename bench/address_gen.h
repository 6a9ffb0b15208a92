// The synthetic addresses of the benchmarks: number i gives the same
// address on every run. Surnames: 100 of the commonest German ones, each
// equally likely, one in three joined by a hyphen to a second one (so about
// 10,100 different surnames, the single ones each about 0.67 % of the
// table); 30 first names; 16 streets with house numbers 1 to 180; post
// codes 01000 to 99999, each equally likely; 28 towns; country codes D, A,
// CH; sex 1 to 3. No telephone, e-mail or birth date.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_util.h"
#include "runtime/text/text.h"

namespace kw::bench {

// Builds synthetic address records and fills an open table with them. An address is a pure
// function of its number: the number seeds a random engine of its own, and each field is drawn
// from that engine in turn, so an address can be made again later by its number alone, without
// making the ones before it. The table filler asks for the numbers in rising order, hands the rows
// over in batches and marks deletions only after the last batch. Nothing is kept between calls
// except the constant word lists, so changing a list or the order of the draws changes the
// addresses.
inline Address make_address(uint32_t i) {
  using namespace kw::literals;
  // Built once, on the first call, and shared by all later ones. Names with letters beyond ASCII
  // carry the _cp suffix, while plain ASCII names are used as they stand; a new name with an
  // umlaut or ß needs the suffix too. Entries are picked by position modulo the list's size, so
  // adding, removing or moving a name gives other surnames to the same numbers.
  static const std::vector<std::string> surnames = {"Müller"_cp.data(),
                                                    "Schmidt",
                                                    "Schneider",
                                                    "Fischer",
                                                    "Weber",
                                                    "Meyer",
                                                    "Wagner",
                                                    "Becker",
                                                    "Schulz",
                                                    "Hoffmann",
                                                    "Schäfer"_cp.data(),
                                                    "Koch",
                                                    "Bauer",
                                                    "Richter",
                                                    "Klein",
                                                    "Wolf",
                                                    "Schröder"_cp.data(),
                                                    "Neumann",
                                                    "Schwarz",
                                                    "Zimmermann",
                                                    "Braun",
                                                    "Krüger"_cp.data(),
                                                    "Hofmann",
                                                    "Hartmann",
                                                    "Lange",
                                                    "Schmitt",
                                                    "Werner",
                                                    "Schmitz",
                                                    "Krause",
                                                    "Meier",
                                                    "Lehmann",
                                                    "Schmid",
                                                    "Schulze",
                                                    "Maier",
                                                    "Köhler"_cp.data(),
                                                    "Herrmann",
                                                    "König"_cp.data(),
                                                    "Walter",
                                                    "Mayer",
                                                    "Huber",
                                                    "Kaiser",
                                                    "Fuchs",
                                                    "Peters",
                                                    "Lang",
                                                    "Scholz",
                                                    "Möller"_cp.data(),
                                                    "Weiß"_cp.data(),
                                                    "Jung",
                                                    "Hahn",
                                                    "Schubert",
                                                    "Vogel",
                                                    "Friedrich",
                                                    "Keller",
                                                    "Günther"_cp.data(),
                                                    "Frank",
                                                    "Berger",
                                                    "Winkler",
                                                    "Roth",
                                                    "Beck",
                                                    "Lorenz",
                                                    "Baumann",
                                                    "Franke",
                                                    "Albrecht",
                                                    "Schuster",
                                                    "Simon",
                                                    "Ludwig",
                                                    "Böhm"_cp.data(),
                                                    "Winter",
                                                    "Kraus",
                                                    "Martin",
                                                    "Schumacher",
                                                    "Krämer"_cp.data(),
                                                    "Vogt",
                                                    "Stein",
                                                    "Jäger"_cp.data(),
                                                    "Otto",
                                                    "Sommer",
                                                    "Groß"_cp.data(),
                                                    "Seidel",
                                                    "Heinrich",
                                                    "Brandt",
                                                    "Haas",
                                                    "Schreiber",
                                                    "Graf",
                                                    "Schulte",
                                                    "Dietrich",
                                                    "Ziegler",
                                                    "Kuhn",
                                                    "Kühn"_cp.data(),
                                                    "Pohl",
                                                    "Engel",
                                                    "Horn",
                                                    "Busch",
                                                    "Bergmann",
                                                    "Thomas",
                                                    "Voigt",
                                                    "Sauer",
                                                    "Arnold",
                                                    "Wolff",
                                                    "Pfeiffer"};
  // Frank, Thomas and Werner are surnames above as well, so a record can carry the same word in
  // NAME1 and NAME2.
  static const std::vector<std::string> first = {"Anna",
                                                 "Bernd",
                                                 "Claudia",
                                                 "Dieter",
                                                 "Elke",
                                                 "Frank",
                                                 "Gabriele",
                                                 "Hans",
                                                 "Ingrid",
                                                 "Jürgen"_cp.data(),
                                                 "Karin",
                                                 "Lothar",
                                                 "Monika",
                                                 "Norbert",
                                                 "Olga",
                                                 "Peter",
                                                 "Renate",
                                                 "Stefan",
                                                 "Tanja",
                                                 "Uwe",
                                                 "Vera",
                                                 "Werner",
                                                 "Xaver",
                                                 "Yvonne",
                                                 "Zoë"_cp.data(),
                                                 "Jörg"_cp.data(),
                                                 "Sören"_cp.data(),
                                                 "Bärbel"_cp.data(),
                                                 "Ulrike",
                                                 "Thomas"};
  // One entry, "Am Markt", has a space of its own; in the finished street text the house number is
  // what follows the last space.
  static const std::vector<std::string> streets = {"Hauptstraße"_cp.data(),
                                                   "Schulstraße"_cp.data(),
                                                   "Gartenweg",
                                                   "Bahnhofstraße"_cp.data(),
                                                   "Dorfstraße"_cp.data(),
                                                   "Bergstraße"_cp.data(),
                                                   "Birkenweg",
                                                   "Lindenstraße"_cp.data(),
                                                   "Kirchgasse",
                                                   "Waldstraße"_cp.data(),
                                                   "Ringstraße"_cp.data(),
                                                   "Am Markt",
                                                   "Mühlenweg"_cp.data(),
                                                   "Rosenstraße"_cp.data(),
                                                   "Goethestraße"_cp.data(),
                                                   "Schillerplatz"};
  // Towns in Austria and Switzerland are mixed in with the German ones. Town, country code and
  // post code are drawn independently, so a record may well pair "Wien" with "D"; nothing may
  // count on the three agreeing.
  static const std::vector<std::string> towns = {"Berlin",
                                                 "Hamburg",
                                                 "München"_cp.data(),
                                                 "Köln"_cp.data(),
                                                 "Frankfurt",
                                                 "Stuttgart",
                                                 "Düsseldorf"_cp.data(),
                                                 "Leipzig",
                                                 "Dortmund",
                                                 "Essen",
                                                 "Bremen",
                                                 "Dresden",
                                                 "Hannover",
                                                 "Nürnberg"_cp.data(),
                                                 "Duisburg",
                                                 "Bochum",
                                                 "Wuppertal",
                                                 "Bielefeld",
                                                 "Bonn",
                                                 "Münster"_cp.data(),
                                                 "Wien",
                                                 "Graz",
                                                 "Zürich"_cp.data(),
                                                 "Basel",
                                                 "Linz",
                                                 "Salzburg",
                                                 "Innsbruck",
                                                 "Bern"};
  // The repeats are the weights: six of the eight places are "D", so about 75 % of the records get
  // it, while "A" and "CH" get about 12.5 % each.
  static const char* lkz[] = {"D", "D", "D", "D", "D", "D", "A", "CH"};
  // The product wraps modulo 2^32, and because the multiplier is odd, two different numbers never
  // get the same seed; number 0 gives seed 17, number 1 gives 2654435778. The C++ standard fixes
  // the output sequence of mt19937, but not that of its distribution classes, which is a reason to
  // keep the plain remainders below. A fresh engine for each address also means that the extra
  // draw for a double surname shifts nothing in the next address.
  std::mt19937 rng(i * 2654435761u + 17);
  Address a;
  char buf[16];
  // Number 49 gives "000049" and number 1,234,567 gives "234567". From 1,000,000 on the IDNR
  // values repeat, but the seed above uses the whole number, so two records with the same IDNR
  // still have their other fields drawn from different seeds.
  std::snprintf(buf, sizeof buf, "%06u", i % 1000000);  // six digits, as the field holds
  a.idnr = buf;
  a.name1 = surnames[rng() % surnames.size()];
  // Remainder 0 of 3 adds the second name. It comes from the same list without a look at the
  // first, so "Koch-Koch" is possible, and such pairs are among the 100 x 100 double names. The
  // second draw happens only in this branch, so the later fields use different places in the
  // sequence for single and double names.
  if (rng() % 3 == 0) a.name1 += "-" + surnames[rng() % surnames.size()];
  a.name2 = first[rng() % first.size()];
  // The remainder runs from 0 to 179, so the added 1 keeps house number 0 out.
  a.strasse = streets[rng() % streets.size()] + " " + std::to_string(1 + rng() % 180);
  // The 8 is the length of lkz written out; it has to change together with that array, or the
  // index leaves it or misses its last entries.
  a.lkz = lkz[rng() % 8];
  // The remainder runs from 0 to 98999, which gives 1000 to 99999; the padding turns 1000 into
  // "01000", so the text is five characters long in each case. The cast is needed because the
  // engine's result type may be wider than the unsigned int that %u expects.
  std::snprintf(buf, sizeof buf, "%05u", unsigned(1000 + rng() % 99000));
  a.plz = buf;
  a.ort = towns[rng() % towns.size()];
  // Kept as a one-character text, "1", "2" or "3", like the other fields of the address.
  a.geschl = std::to_string(1 + rng() % 3);
  return a;
}

// Addresses 0 to records - 1 appended to the open table in batches, then
// one in fifty marked deleted; gives how many were marked.
inline uint32_t fill_addresses(Tables& t, uint32_t records) {
  // The order here must match the order of the values in each row below, since a row carries no
  // names of its own.
  const std::vector<std::string_view> cols = {"IDNR", "NAME1", "NAME2", "STRASSE",
                                              "LKZ",  "PLZ",   "ORT",   "GESCHL"};
  // Holds at most one batch, so memory for rows does not grow with the number of records.
  std::vector<std::vector<Value>> rows;
  for (uint32_t i = 0; i < records; ++i) {
    Address a = make_address(i);
    rows.push_back({Value(a.idnr), Value(a.name1), Value(a.name2), Value(a.strasse), Value(a.lkz),
                    Value(a.plz), Value(a.ort), Value(a.geschl)});
    // The second condition sends the last, partly filled batch: 45,000 records go out as 20,000,
    // 20,000 and 5,000. With 40,000 both conditions hold at the last record and the batch still
    // goes out once. With 0 records the loop never runs and nothing is appended.
    if (rows.size() == 20000 || i + 1 == records) {
      t.append_records(cols, rows);
      // Without this the next batch would append the earlier rows again, and the size would never
      // equal 20000 a second time.
      rows.clear();
    }
  }
  uint32_t deleted = 0;
  // Record numbers start at 1 and addresses at 0, so in a table that was empty before, record 50
  // holds address 49 and the marked IDNRs end in 49 or 99. The numbers count from the start of the
  // table, not from the first record appended here. The choice is fixed, so each run marks the
  // same records.
  for (uint32_t r = 50; r <= records; r += 50) {
    // The deletion takes no record number and works on the current record, so the move has to come
    // first.
    t.go_to(r);
    t.delete_record();
    ++deleted;
  }
  // Equals records / 50 rounded down: 1,000 records give 20, 120 give 2, and fewer than 50 give 0.
  return deleted;
}

}  // namespace kw::bench
