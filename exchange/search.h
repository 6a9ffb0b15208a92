// "kontaktwart suche TEXT...": the live addresses in which every word of
// the query starts a word of the names, street, town, post code,
// telephones, e-mail addresses or notes, compared folded (so "mueller",
// "muller" and "MÜLLER" find Müller); where no address matches so, by the
// sound of the names. Reads the table only, without holding it: it works
// while the full-screen program has the tables.
#pragma once

#include <cstddef>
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
// blanks), each word's sound. It reads a record's fields where they are
// stored, without copying or folding them: most records are turned down
// by a look at the few bytes a word could start with.
class Query {
 public:
  // words: UTF-8, as typed; each may hold several words separated by
  // blanks.
  explicit Query(const std::vector<std::string>& words);
  bool empty() const { return terms_.empty(); }

  // The table whose records match() is given: where the fields searched
  // lie in its records, and what each stored byte reads as (the table's
  // code page). widest: the widest vectors of bytes it may compare at once,
  // in bits: 256 (AVX2, where the processor has it), 128 (SSE2) or 0 (byte
  // by byte), as for processors without them.
  void use(const TableScan& scan, const PersonFields& f, int widest = 256);

  // How a record of that table (as TableScan::record gives it) matches:
  // every word folded at the start of a word of one of the names, street,
  // post code, town, telephones, MAILKZ or notes (Surname when one of them
  // is the whole surname), else, when sound is asked for, every word
  // folded or by the sound of a word of the surname or first name, else
  // None. The fields are taken without their trailing blanks.
  Match match(std::string_view record, bool sound) const;

  // Bytes from..to of a record.
  struct Run {
    uint32_t from, to;
  };

 private:
  // A word looked for folded.
  struct Word {
    std::string folded;
    // It starts with a character that is no letter or digit: found also
    // inside a word.
    bool anywhere = false;
    bool starts[256] = {};  // the stored bytes its first character folds from
    std::string ascii;      // those of them below 80h
    bool high = false;      // whether one of them is 80h or above
  };
  struct Term {
    std::size_t word = 0;            // a word: its place in words_
    std::vector<std::size_t> parts;  // a number: its words in words_
    std::string digits;              // a number's digits; empty for a word
    std::string sound;
    // Whether a word starting with this CP437 byte can have that sound.
    bool first[256] = {};
  };
  // What a stored byte reads as.
  struct Byte {
    char fold = 0;       // folded (the first "s" of ß)
    bool two = false;    // ß: folds to "ss"
    bool word = false;   // folded, a letter, digit or byte above 7Fh
    bool aou = false;    // folds to a, o or u: an "e" after it folds away
    bool e = false;      // "e" or "E"
    bool blank = false;  // a blank or NUL, cut at the end of a field
    char digit = 0;      // a digit: itself
    char cp437 = 0;
  };
  // The fields searched, in this order: NAME1, NAME2, STRASSE, PLZ, ORT,
  // TEL1, TEL2, MAILKZ, NOTIZ1..NOTIZ7.
  static constexpr int kFields = 8 + kNoteLines;
  static constexpr int kSurname = 0, kFirstName = 1, kTel1 = 5, kTel2 = 6;
  struct Field {
    uint32_t at = 0, end = 0;  // end == at: the table has no such field
  };

  std::size_t add_word(const std::string& folded);
  // The end of field i in r without its trailing blanks.
  uint32_t text_end(const unsigned char* r, int i) const;
  // Whether w is at the start of a word of a searched field of r.
  bool found(const Word& w, const unsigned char* r) const;
  // Whether the bytes of field i from p on fold to w's start.
  bool folds_at(const Word& w, const unsigned char* r, int i, uint32_t p) const;
  bool whole_surname(const Word& w, const unsigned char* r) const;
  bool telephone_starts(const Term& t, const unsigned char* r, int i) const;
  // False when no word of field i of a CP437 record starts with a letter
  // that could give t's first digit (most names); true otherwise.
  bool may_sound(const Term& t, const unsigned char* r, int i) const;
  // Whether t sounds like a word of field i (or the whole of it).
  bool sounds_like(const Term& t, const unsigned char* r, int i) const;

  std::vector<Word> words_;
  std::vector<Term> terms_;
  Byte byte_[256];
  bool stored_cp437_ = true;
  Field fields_[kFields];
  std::vector<int8_t> owner_;  // the searched field of each byte of a record; -1: none
  std::vector<Run> runs_;      // the bytes of a record that hold them
  bool short_runs_ = false;    // one of them shorter than sixteen bytes
  bool avx2_ = false;          // 256 bits at a time
  bool sse2_ = false;          // 128 bits at a time
};

// The subcommand; args[0] is "suche". dir: the data directory. Exit
// status: 0 found, 1 nothing found, 2 a wrong call, 3 the table cannot be
// read. parts: how the table is cut into parts (by default four for each
// processor the search may run on), taken in turn by one job per
// processor.
int run_search(const std::filesystem::path& dir, const std::vector<std::string>& args,
               std::FILE* out, std::FILE* err, PartSizes parts = {});

}  // namespace kw::exchange
