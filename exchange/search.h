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

// The fields a search looks at, of one record: CP437, trailing blanks cut.
struct RecordText {
  // NAME1, NAME2, STRASSE, PLZ, ORT, TEL1, TEL2, MAILKZ, NOTIZ1..NOTIZ7
  static constexpr int kCount = 8 + kNoteLines;
  static constexpr int kSurname = 0, kFirstName = 1, kTel1 = 5, kTel2 = 6;
  std::string_view field[kCount];
  void read(const TableScan& scan, const PersonFields& f);

 private:
  std::string scratch_[kCount];  // fields of a table in another code page
};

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

  // How r matches: every word folded at the start of a word of one of its
  // fields (Surname when one of them is the whole surname), else, when
  // sound is asked for, every word folded or by the sound of a name word,
  // else None.
  Match match(const RecordText& r, bool sound) const;

  // A cheap test on a record's bytes as stored in a CP437 table, before it
  // is read: false only when it cannot match. searched: the bytes of the
  // fields searched; the others: those of the names and telephones.
  bool may_match(std::string_view searched, std::string_view name1, std::string_view name2,
                 std::string_view tel1, std::string_view tel2, bool sound) const;

 private:
  struct Term {
    std::string folded;              // one word; empty for a number
    std::vector<std::string> parts;  // a number's words, folded
    std::string digits;              // a number's digits
    std::string sound;
    // What the stored record must hold for the word to match folded: one
    // or two letters in a row that only these stored bytes fold to
    // (pairs of the word's letters first, then rare letters; at most two).
    struct Needle {
      std::string first, second;  // second empty: one letter
    };
    std::vector<Needle> needles;
  };

  void prepare_needles();
  bool folded_hit(const std::string& w, std::string_view hay) const;
  bool number_hit(const Term& t, const RecordText& r) const;
  bool sounds_possible(const Term& t, std::string_view name) const;
  // Whether term k sounds like a word of name: sounds_possible, remembered
  // by the name's bytes (tables repeat names heavily, so each distinct
  // name is coded once; a slot taken by another name is coded again).
  bool sounds_like(std::size_t k, std::string_view name) const;
  struct SoundSlot {
    uint64_t name[4];    // the name's bytes, zeros after them
    uint32_t size = 0;   // 0: empty slot
    uint64_t terms = 0;  // bit k: term k sounds like a word of name
  };
  static constexpr std::size_t kSoundSlots = 1 << 15;
  unsigned sound_starts_ = 0;  // bit d: the sound of a term starts with digit d
  // Whether a word starting with this byte can have the sound of a term.
  void prepare_sound_starts();
  bool can_start_[256] = {};
  mutable std::vector<SoundSlot> sound_slots_;
  // Field i of r folded, once per record.
  std::string_view folded_field(const RecordText& r, int i) const;
  std::vector<Term> terms_;
  mutable std::string folded_[RecordText::kCount];
  mutable bool have_[RecordText::kCount] = {};
  mutable std::string digits_, word_;
};

// The subcommand; args[0] is "suche". dir: the data directory. Exit
// status: 0 found, 1 nothing found, 2 a wrong call, 3 the table cannot be
// read. parts: how the table is cut into parts searched side by side.
int run_search(const std::filesystem::path& dir, const std::vector<std::string>& args,
               std::FILE* out, std::FILE* err, PartSizes parts = {});

}  // namespace kw::exchange
