// Turns the bytes a terminal sends into keys. Pure logic: bytes in, keys
// out, with the end of the escape wait given as an event, so it is tested
// without a terminal and without a clock.
//
// Understood: printable UTF-8 (as CP437), Enter (CR or LF), Tab, Backspace
// (DEL and BS), Esc, the control keys that share the codes of the editing
// keys (Ctrl-A, C, D, E, F, G, R, S, V, W, X and Ctrl-\); cursor keys, Home, End, PgUp, PgDn, Ins,
// Del and F1..F10 in the xterm, vt100/vt220, rxvt and linux console forms (with modifiers ignored);
// Esc followed by a digit is F1..F10 (Esc 1 = F1 ... Esc 0 = F10), also when a person types the
// digit a moment after the Esc: a lone Esc is held for the digit wait and stays Esc when it ends or
// when another key follows. Anything else (unknown sequences, other control bytes, characters CP437
// lacks, broken UTF-8) is swallowed, never typed.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "runtime/terminal/terminal.h"

namespace kw {

// A wait in milliseconds as a person writes it in an environment variable
// ("250"): whole number 0 to 60000, else nothing (the default stays).
std::optional<int> parse_wait_ms(const char* text);

class KeyDecoder {
 public:
  // sequence_wait_ms: for the rest of an escape sequence. esc_wait_ms: from
  // a lone Esc until it counts as Esc, the sequence wait included; a digit
  // typed within it makes a function key.
  explicit KeyDecoder(int sequence_wait_ms = kSequenceWaitMs, int esc_wait_ms = kEscWaitMs);
  void feed(uint8_t byte);
  // The wait (wait_ms()) ended with no further byte.
  void timeout();
  // Bytes of an unfinished sequence, or a lone Esc, are held: wait
  // wait_ms() for more, then call timeout().
  bool waiting() const { return state_ != State::Ground; }
  // The rest of a sequence comes from the terminal at once: a short wait.
  // A digit after a lone Esc comes from a person: a longer one.
  static constexpr int kSequenceWaitMs = 40;
  static constexpr int kEscWaitMs = 790;
  int wait_ms() const { return state_ == State::EscAlone ? digit_wait_ms_ : sequence_wait_ms_; }
  // The next decoded key, if any.
  std::optional<Key> take();

 private:
  enum class State { Ground, Esc, EscAlone, Csi, CsiBracket, Ss3, Utf8, Skip };
  void ground(uint8_t b);
  void add_param(uint8_t b);
  void finish_csi(uint8_t final_byte);
  void finish_ss3(uint8_t final_byte);
  void emit(int code) { out_.push_back(Key{code}); }
  void reset() {
    state_ = State::Ground;
    seq_.clear();
  }

  int sequence_wait_ms_;
  int digit_wait_ms_;  // after the sequence wait, for a typed digit
  State state_ = State::Ground;
  std::string seq_;  // parameters of a CSI/SS3 sequence, or UTF-8 bytes
  int utf8_need_ = 0;
  std::deque<Key> out_;
};

}  // namespace kw
