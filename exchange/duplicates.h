// Probable duplicates: two live addresses with the same sound of the
// surname (Kölner Phonetik; for a firm its name without legal forms such as
// GmbH, AG, KG, e.V., "& Co."), first names that agree (equal folded,
// Jaro-Winkler at least 0.92, one the initial of the other, or one blank)
// and at least one further signal: the same post code, town, street,
// telephone (digits only), e-mail or birth date. The names alone are not
// enough.
//
// Candidates come from keys of sound and signal together (sound + post
// code, sound + telephone, ...), in the order of the first name within
// each key, compared with their neighbours only, so that the work grows
// with the table, not with the square of a common surname's group. Two
// addresses far apart in that order (more than kWindow others of the same
// key between them) are therefore not compared, nor two whose first names
// start with different letters (unless one is blank): Jaro-Winkler rewards
// a common start, such names rarely agree.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exchange/people.h"

namespace kw::exchange {

// An allocator that leaves what a vector grows by as it is (for types
// without a constructor of their own), so that large arrays are first
// written, and their pages first touched, by the jobs that fill them.
template <class T>
struct Unfilled : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Unfilled<U>;
  };
  Unfilled() = default;
  template <class U>
  Unfilled(const Unfilled<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

// The signals beside the names, in the order they are listed.
enum Signal : unsigned {
  kPostCode = 1,
  kTown = 2,
  kStreet = 4,
  kPhone = 8,
  kEmail = 16,
  kBirth = 32,
};

// The name of a firm or surname without its legal forms, folded
// ("Müller GmbH & Co. KG" -> "muller").
std::string name_without_legal_form(std::string_view cp437);

// Whether two first names (CP437) agree as the duplicate test asks;
// similarity: 1 equal, the Jaro-Winkler value, 0.85 for an initial, 0.7
// when one is blank.
bool first_names_agree(std::string_view a, std::string_view b, double* similarity = nullptr);

struct DuplicatePair {
  uint32_t a = 0, b = 0;       // indexes into the finder's addresses, a < b
  unsigned signals = 0;        // Signal bits
  bool same_spelling = false;  // surnames equal folded, not only in sound
  float score = 0;             // 0..100
};

// The addresses of a table with their keys, for the probable duplicates
// among them or for the probable duplicate of an address from outside.
class DuplicateFinder {
 public:
  // Adds an address (its keys; what it lists is kept short).
  void add(const Person& p);
  void add(const PersonText& p);
  // Adds the live addresses of the scan's table (deleted records passed
  // over, and the reserved one), in record order: the parts read side by
  // side through fs (one after the other without fs), with the same result.
  void add_table(const TableScan& scan, const std::vector<RecordPart>& parts,
                 FileSystem* fs = nullptr);
  std::size_t size() const { return entries_.size(); }
  void reserve(std::size_t addresses) {
    entries_.reserve(addresses);
    if (names_.empty()) names_.emplace_back();
    names_.back().reserve(addresses * 24);
  }

  // For each address that probably duplicates one before it, the pair with
  // the best of them, best pairs first (score, then the order of the table): a group
  // of copies of one address is listed as a chain, not as every pair of it.
  // Candidates are the neighbours in the order of key and first name
  // (kWindow on each side, and the first kWindow with a blank first name),
  // so that the work stays linear however large a key's group.
  // Every pair has one sound: the sounds are gone through one at a time,
  // each with its addresses gathered near each other, in jobs side by side
  // run by fs->run_jobs (one after the other without fs); the result is
  // the same.
  std::vector<DuplicatePair> pairs(FileSystem* fs = nullptr) const;
  // The best address of the table that p probably duplicates, as an index
  // into the finder's addresses.
  std::optional<uint32_t> probable(const Person& p);

  const std::string idnr(uint32_t i) const { return std::string(idnr_view(i)); }
  std::string_view idnr_view(uint32_t i) const {
    const Entry& e = entries_[i];
    return std::string_view(names_[e.names]).substr(e.label_at, e.idnr_len);
  }
  // "Nachname, Vorname" (CP437).
  std::string label(uint32_t i) const;
  std::string_view label_view(uint32_t i) const {
    const Entry& e = entries_[i];
    return std::string_view(names_[e.names]).substr(e.label_at + e.idnr_len, e.label_len);
  }

  // Asks for address i from memory ahead of its use (label: its name too).
  void prefetch(uint32_t i, bool label) const {
    __builtin_prefetch(&entries_[i]);
    if (label) __builtin_prefetch(names_[entries_[i].names].data() + entries_[i].label_at);
  }

  static constexpr std::size_t kWindow = 8;

 private:
  static constexpr int kSlots = 8;  // post code, town, street, 2 phones, 2 e-mails, birth date
  // What the test of a pair reads, in one cache line: the pairs meet
  // their partners anywhere in the table. Without values of its own, so
  // that an array of them is not filled before it is used: made as
  // Entry{} (all 0).
  struct alignas(64) Entry {
    uint64_t sound;  // 0: no letter in the surname, never paired
    uint32_t slot[kSlots];
    uint32_t spelled;   // the surname folded
    uint32_t first_id;  // the first name folded, as reader_ numbers it
    uint32_t label_at;  // in names_[names]: the number, then the label
    uint16_t names;
    uint16_t label_len;
    uint8_t idnr_len;
  };
  static_assert(std::is_trivially_default_constructible_v<Entry>);
  struct Key {
    uint64_t key;    // sound and one signal's value
    uint32_t name8;  // the first name's first 4 bytes, folded (0: blank)
    uint32_t at;
    bool operator<(const Key& o) const {
      if (key != o.key) return key < o.key;
      if (name8 != o.name8) return name8 < o.name8;
      return at < o.at;
    }
  };
  // What the entry takes from a text, remembered by the text's bytes
  // (surnames, first names, towns and streets come back again and again),
  // in one of the two slots of the pair they hash to, the one used last
  // first; a text that finds both taken by others is worked out again
  // (and put first), a text longer than the key every time. One cache
  // line each.
  struct alignas(64) Remembered {
    static constexpr std::size_t kKeyBytes = 32;
    uint64_t key[kKeyBytes / 8];  // the text's bytes, zeros after them
    uint32_t size = 0;            // bytes + 1; 0: an empty slot
    uint64_t a = 0, b = 0;
  };
  // What working out entries remembers and reuses, one for each reader:
  // parts of a table are read side by side, each by a reader of its own,
  // whose numbers of first names are its own until the parts are joined.
  struct Reader {
    std::vector<Remembered> surnames, firsts, towns, streets;
    Remembered long_text;  // a text too long for a slot
    std::string folded, street, digits1, digits2, mail1, mail2;
    std::vector<std::string> first_names;  // folded, by number
    std::unordered_map<std::string, uint32_t> first_ids;
  };
  // The entry of p (its place in names not yet set).
  Entry entry_of(const PersonText& p, Reader& r) const;
  // The entry of p, its number and label appended to names.
  Entry labelled(const PersonText& p, Reader& r, std::string& names) const;
  template <class Make>
  static const Remembered& remembered(Reader& r, std::vector<Remembered>& slots, std::size_t count,
                                      std::string_view text, Make make);
  // The pair of slots of a text (nullptr: too long for one) among count
  // pairs, asked for from memory, with the text's key.
  struct Lookup {
    Remembered* slot = nullptr;
    uint64_t key[Remembered::kKeyBytes / 8] = {};
    uint32_t size = 0;
  };
  static Lookup slot_of(std::vector<Remembered>& slots, std::size_t count, std::string_view text);
  template <class Make>
  static const Remembered& remembered(Reader& r, const Lookup& l, std::string_view text, Make make);
  // An entry begun from an address: all but what the remembered surname
  // and street give, whose slots are asked for from memory meanwhile, and
  // copies of those two (the record may be gone when it is finished).
  struct Begun {
    Entry e;
    Lookup surname, street;
    std::string name1, strasse;
  };
  void begin_entry(const PersonText& p, Reader& r, Begun& b) const;
  // begin_entry, the number and label appended to names.
  void begin_labelled(const PersonText& p, Reader& r, std::string& names, Begun& b) const;
  Entry finish_entry(Begun& b, Reader& r) const;
  // The finder's own, for add() and probable(): its first names are the
  // ones the entries' numbers count.
  mutable Reader reader_;
  void keys_of(const Entry& e, uint32_t at, int kind, std::vector<Key>& out) const;
  const std::string& first(const Entry& e) const { return reader_.first_names[e.first_id]; }
  // Whether two different first names agree (their similarity, or -1), by
  // the pair of their numbers: the first numbers in a square, the rest in
  // a map.
  class FirstNameAnswers {
   public:
    float* find(uint32_t x, uint32_t y);  // nullptr: not yet asked
    void put(uint32_t x, uint32_t y, float answer);

   private:
    static constexpr uint32_t kSquare = 128;
    std::vector<float> square_;
    std::unordered_map<uint64_t, float> rest_;
  };
  // The pair checked in full; false when it does not qualify.
  bool check(const Entry& x, const Entry& y, DuplicatePair& out, FirstNameAnswers& agree) const;
  // The same for two addresses of the same sound (Entry or Member).
  template <class E>
  bool check_same_sound(const E& x, const E& y, DuplicatePair& out, FirstNameAnswers& agree) const;
  // An address of one sound as its pairs' test reads it, near the others.
  struct Member {
    uint32_t slot[kSlots];
    uint32_t spelled, first_id, name8, at;
  };
  struct SoundScratch;
  // The places in entries_ of the addresses with a sound, those of one
  // sound side by side in the order of their first names' start
  // (name8_of, by the first name's number), then of the table; sounds:
  // where each sound's run begins, and the end. In jobs side by side
  // through fs (one after the other without it).
  void by_sound(const std::vector<uint32_t>& name8_of, std::vector<uint32_t>& at,
                std::vector<uint32_t>& sounds, FileSystem* fs) const;
  // The best earlier partner of each of the n addresses of one sound
  // (places at, in the order by_sound gives), appended to out.
  void pairs_of_sound(const uint32_t* at, std::size_t n, SoundScratch& s, FirstNameAnswers& agree,
                      std::vector<DuplicatePair>& out) const;

  std::vector<Entry, Unfilled<Entry>> entries_;
  // The numbers and labels, one string for each part of a table read
  // side by side (and one for the addresses added one by one).
  std::vector<std::string> names_;
  std::vector<Key> all_keys_;  // for probable(), built on its first call
  // The answers for first names, for probable().
  FirstNameAnswers agree_;
  bool indexed_ = false;
};

// Reads the live addresses of M01 in dir (without holding the tables) into
// a finder.
DuplicateFinder read_addresses(const std::filesystem::path& dir);

// "kontaktwart dubletten [--format csv]": the pairs of pairs(), best first. Exit
// status: 0 done (pairs or none), 2 a wrong call, 3 the table cannot be read.
int run_duplicates(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   std::FILE* out, std::FILE* err);

}  // namespace kw::exchange

namespace kw::exchange {

// For each live address of M01 in dir from record first_new on (the ones an
// import added), the address before it that it probably duplicates: one
// German line each ("Wahrscheinlich Dublette: 000124 Mayer, Hans zu 000017
// Meier, Hans"), UTF-8.
std::vector<std::string> duplicates_of_new(const std::filesystem::path& dir, uint32_t first_new);

}  // namespace kw::exchange

namespace kw::exchange {
struct ImportResult;

// The records of M01 in dir before an import (0 when it cannot be read).
uint32_t records_before_import(const std::filesystem::path& dir);
// The lines of duplicates_of_new for what the import stored, added to its
// listing.
void list_probable_duplicates(const std::filesystem::path& dir, uint32_t before, ImportResult& r);

}  // namespace kw::exchange
