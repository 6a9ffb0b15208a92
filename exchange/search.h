// "kontaktwart suche TEXT...": the live addresses in which every word of
// the query starts a word of the names, street, town, post code,
// telephones, e-mail addresses or notes, compared folded (so "mueller",
// "muller" and "MÜLLER" find Müller); where no address matches so, by the
// sound of the names. Reads the table only, without holding it: it works
// while the full-screen program has the tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/people.h"

namespace kw::exchange {

// How an address matched; the better first.
enum class Match { Surname = 0, WordStart = 1, Sound = 2, None = 3 };

// A query taken apart once: its words folded, a run of words made of
// digits also as one number (a telephone number typed with or without
// blanks), each word's sound.
class Query {
 public:
  // words: UTF-8, as typed; each may hold several words separated by
  // blanks.
  explicit Query(const std::vector<std::string>& words);
  bool empty() const { return terms_.empty(); }

  // How p matches: every word folded at the start of a word of one of its
  // fields (Surname when one of them is the whole surname), else, when
  // sound is asked for, every word folded or by the sound of a name word,
  // else None.
  Match match(const Person& p, bool sound) const;

 private:
  struct Term {
    std::string folded;              // one word; empty for a number
    std::vector<std::string> parts;  // a number's words, folded
    std::string digits;              // a number's digits
    std::string sound;
  };
  bool folded_hit(const Term& t, std::string_view hay) const;
  bool number_hit(const Term& t, const Person& p, std::string_view hay) const;
  std::vector<Term> terms_;
  mutable std::string hay_, scratch_, digits_;
};

// The subcommand; args[0] is "suche". dir: the data directory. Exit
// status: 0 found, 1 nothing found, 2 a wrong call, 3 the table cannot be
// read.
int run_search(const std::filesystem::path& dir, const std::vector<std::string>& args,
               std::FILE* out, std::FILE* err);

}  // namespace kw::exchange
