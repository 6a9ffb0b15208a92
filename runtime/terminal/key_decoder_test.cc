/*
 * Checks KeyDecoder by feeding it bytes and comparing the keys that come out, with calls of
 * timeout() in place of a clock. The table runs whole byte strings through decode(), each on a
 * fresh decoder. The wait tests step a decoder by hand, because there the result depends on where
 * a timeout falls between two bytes. The last test feeds random bytes and checks only that each
 * key has a known code.
 */
#include "runtime/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace kw {
namespace {

// Feeds bytes; "\x01T" in a case stands for the end of the escape wait.
std::vector<int> decode(std::string_view bytes, bool timeout_at_end = true) {
  KeyDecoder d;
  std::vector<int> out;
  auto drain = [&] {
    while (auto k = d.take()) out.push_back(k->code);
  };
  for (char c : bytes) {
    d.feed(static_cast<uint8_t>(c));
    drain();
  }
  while (timeout_at_end && d.waiting()) d.timeout();
  // Fetches what the timeouts released: a lone Esc is held back by feed() and comes out only here.
  drain();
  return out;
}

struct Case {
  const char* name;
  // Built from a literal without a length, so a case cannot hold a zero byte: the string would end
  // there.
  std::string bytes;
  std::vector<int> keys;
};

TEST(KeyDecoder, Table) {
  using namespace key;
  // Some literals are split after a hex escape because \x takes every hex digit that follows:
  // "\x1B" and "8a" written as one would be a single escape, not Esc, 8, a.
  const Case cases[] = {
      {"letters", "aZ 9~", {'a', 'Z', ' ', '9', '~'}},
      {"umlauts from UTF-8", "\xC3\xA4\xC3\x9F\xC3\x9C", {0x84, 0xE1, 0x9A}},
      {"euro sign is not in CP437",
       "\xE2\x82\xAC"
       "x",
       {'x'}},
      {"CR and LF", "\r\n", {kEnter, kEnter}},
      {"tab, DEL, BS", "\t\x7F\x08", {kTab, kBackspace, kBackspace}},
      {"Ctrl-W", "\x17", {kCtrlW}},
      {"Ctrl-C is PgDn, Ctrl-\\ is F1", "\x03\x1C", {kPgDn, kF1}},
      {"control keys with the editing keys' codes",
       "\x01\x04\x05\x06\x07\x12\x13\x16\x18",
       {kHome, kRight, kUp, kEnd, kDel, kPgUp, kLeft, kIns, kDown}},
      {"other control bytes swallowed",
       "\x02\x0B\x0E\x1A\x1D"
       "a",
       {'a'}},
      {"lone Esc after the wait", "\x1B", {kEsc}},
      {"Esc Esc", "\x1B\x1B", {kEsc, kEsc}},
      {"xterm arrows", "\x1B[A\x1B[B\x1B[C\x1B[D", {kUp, kDown, kRight, kLeft}},
      {"application arrows", "\x1BOA\x1BOB\x1BOC\x1BOD", {kUp, kDown, kRight, kLeft}},
      {"arrows with modifiers", "\x1B[1;5A\x1B[1;2D", {kUp, kLeft}},
      {"xterm Home End", "\x1B[H\x1B[F\x1BOH\x1BOF", {kHome, kEnd, kHome, kEnd}},
      {"vt220 keys",
       "\x1B[1~\x1B[2~\x1B[3~\x1B[4~\x1B[5~\x1B[6~",
       {kHome, kIns, kDel, kEnd, kPgUp, kPgDn}},
      {"rxvt Home End", "\x1B[7~\x1B[8~", {kHome, kEnd}},
      {"rxvt modifier finals", "\x1B[5^\x1B[6$\x1B[3@", {kPgUp, kPgDn, kDel}},
      {"PgDn with Ctrl", "\x1B[6;5~", {kPgDn}},
      {"SS3 F1..F4", "\x1BOP\x1BOQ\x1BOR\x1BOS", {kF1, fn(2), fn(3), fn(4)}},
      {"SS3 F1 with modifier", "\x1BO2P", {kF1}},
      {"CSI F1..F4 with modifier", "\x1B[1;2P\x1B[1;5S", {kF1, fn(4)}},
      {"vt220 F1..F5",
       "\x1B[11~\x1B[12~\x1B[13~\x1B[14~\x1B[15~",
       {kF1, fn(2), fn(3), fn(4), fn(5)}},
      {"vt220 F6..F10",
       "\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~",
       {fn(6), fn(7), fn(8), fn(9), fn(10)}},
      {"F10 with shift", "\x1B[21;2~", {fn(10)}},
      {"linux console F1..F5",
       "\x1B[[A\x1B[[B\x1B[[C\x1B[[D\x1B[[E",
       {kF1, fn(2), fn(3), fn(4), fn(5)}},
      {"Esc digit",
       "\x1B"
       "1\x1B"
       "2\x1B"
       "9\x1B"
       "0",
       {kF1, fn(2), fn(9), fn(10)}},
      {"Esc digit then typing",
       "\x1B"
       "8a",
       {fn(8), 'a'}},
      {"Esc, wait, then a digit", "", {}},  // filled in below
      {"keypad application mode", "\x1BOM\x1BOp\x1BOy\x1BOk", {kEnter, '0', '9', '+'}},
      {"unknown CSI swallowed", "\x1B[99~\x1B[?1;2c\x1B[Zx", {'x'}},
      {"Alt with a letter swallowed",
       "\x1B"
       "xy",
       {'y'}},
      {"sequence cut by a control byte", "\x1B[1\r", {kEnter}},
      {"broken UTF-8 dropped",
       "\xC3"
       "a\x80\xFF"
       "b",
       {'a', 'b'}},
      {"overlong parameters swallowed", "\x1B[11111111111111111111111~z", {'z'}},
  };
  for (const auto& c : cases) {
    // The table has no way to put a pause between two bytes, so an entry without bytes is passed
    // over; Esc, a wait and then a digit is stepped through in the next test.
    if (c.bytes.empty()) continue;
    SCOPED_TRACE(c.name);
    // Compares the whole list, so a swallowed sequence passes only if it adds no key and the bytes
    // after it still decode.
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

TEST(KeyDecoder, EscapeWaitDecidesBetweenEscAndFunctionKey) {
  KeyDecoder d;
  d.feed(0x1B);
  EXPECT_TRUE(d.waiting());
  EXPECT_FALSE(d.take().has_value());  // not yet: a sequence may follow
  EXPECT_EQ(d.wait_ms(), KeyDecoder::kSequenceWaitMs);
  d.timeout();  // no sequence: a person may still type the digit
  EXPECT_FALSE(d.take().has_value());
  // The Esc wait includes the sequence wait already spent: 790 - 40 leaves 750 ms for the digit.
  EXPECT_EQ(d.wait_ms(), KeyDecoder::kEscWaitMs - KeyDecoder::kSequenceWaitMs);
  d.feed('1');
  EXPECT_EQ(d.take(), Key{key::kF1});

  // The same decoder goes on through all the rounds, so each one must leave it back in the ground
  // state with no key queued.
  d.feed(0x1B);
  d.timeout();
  d.timeout();  // nothing typed within the digit wait: Esc
  EXPECT_EQ(d.take(), Key{key::kEsc});
  d.feed('1');  // too late for F1: just the digit
  EXPECT_EQ(d.take(), Key{'1'});
  EXPECT_FALSE(d.waiting());

  d.feed(0x1B);
  d.timeout();
  d.feed('a');  // another key: Esc, then that key
  EXPECT_EQ(d.take(), Key{key::kEsc});
  EXPECT_EQ(d.take(), Key{'a'});

  d.feed(0x1B);
  // The bracket moves the decoder from Esc to a CSI sequence, where one timeout resets it without
  // giving Esc.
  d.feed('[');
  d.timeout();  // a cut-off sequence is not typed
  EXPECT_FALSE(d.take().has_value());
  EXPECT_FALSE(d.waiting());
}

// The waits a person sets: ESCDELAY for the rest of a sequence, the Esc
// wait for a digit after a lone Esc.
TEST(KeyDecoder, SetWaits) {
  KeyDecoder quick(40, 100);  // Esc counts after 100 ms
  quick.feed(0x1B);
  EXPECT_EQ(quick.wait_ms(), 40);
  quick.timeout();
  EXPECT_EQ(quick.wait_ms(), 60);
  quick.timeout();
  EXPECT_EQ(quick.take(), Key{key::kEsc});

  // The digit wait is max(0, 0 - 25) = 0, so the first timeout gives Esc directly instead of
  // holding it for a digit.
  KeyDecoder at_once(25, 0);  // no digit wait: Esc as soon as no sequence follows
  at_once.feed(0x1B);
  EXPECT_EQ(at_once.wait_ms(), 25);
  at_once.timeout();
  EXPECT_EQ(at_once.take(), Key{key::kEsc});
  EXPECT_FALSE(at_once.waiting());
  at_once.feed(0x1B);
  at_once.feed('1');  // typed together, Esc 1 is still F1
  EXPECT_EQ(at_once.take(), Key{key::kF1});

  // The limit is checked after each digit, so a long number is refused before it can overflow; a
  // sign or a point is refused as a non-digit.
  const std::pair<const char*, std::optional<int>> texts[] = {
      {"250", 250},           {"0", 0},
      {"60000", 60000},       {"60001", std::nullopt},
      {"", std::nullopt},     {"-5", std::nullopt},
      {"1.5", std::nullopt},  {"abc", std::nullopt},
      {nullptr, std::nullopt}};
  for (const auto& [text, want] : texts) {
    SCOPED_TRACE(text ? text : "(unset)");
    EXPECT_EQ(parse_wait_ms(text), want);
  }
}

TEST(KeyDecoder, RandomBytesNeverCrashOrTypeUnknownCodes) {
  using namespace key;
  const std::set<int> specials = {kHome,  kPgDn, kRight, kUp,  kEnd,   kDel,  kBackspace, kTab,
                                  kEnter, kPgUp, kLeft,  kIns, kCtrlW, kDown, kEsc,       kF1};
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(20261222);
  // Bytes biased towards the ones that start and continue sequences.
  const char alphabet[] = "\x1B[O~;0123456789ABCDHFPQRS^$@\xC3\xE2\x82\xA4\x80\r\t\x7F a";
  KeyDecoder d;
  int keys = 0;
  for (int i = 0; i < 200000; ++i) {
    // About one byte in four is of any value, the rest come from the alphabet; the - 1 leaves out
    // the literal's closing zero.
    uint8_t b = (rng() % 4 == 0) ? static_cast<uint8_t>(rng())
                                 : static_cast<uint8_t>(alphabet[rng() % (sizeof alphabet - 1)]);
    d.feed(b);
    // Timeouts land at random points, also in the middle of a sequence or with nothing held.
    if (rng() % 16 == 0) d.timeout();
    while (auto k = d.take()) {
      ++keys;
      // Typed characters are 32 to 255. F2 to F10 have falling codes, so kF10 is the lower bound;
      // F1 lies outside that range and is listed in specials.
      bool known = (k->code >= 32 && k->code <= 255) || specials.count(k->code) ||
                   (k->code <= kF2 && k->code >= kF10);
      ASSERT_TRUE(known) << "code " << k->code;
    }
  }
  // Without this a decoder that swallowed everything would pass, as the check in the loop would
  // never run.
  EXPECT_GT(keys, 1000);
}

}  // namespace
}  // namespace kw
