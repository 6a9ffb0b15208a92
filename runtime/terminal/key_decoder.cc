#include "runtime/terminal/key_decoder.h"

#include <algorithm>

#include "runtime/text/text.h"

namespace kw {
namespace {

constexpr std::size_t kMaxSequence = 16;  // longer is garbage, not a key

// F1..F10 as key codes.
int fkey(int n) { return n == 1 ? key::kF1 : key::fn(n); }

// The final bytes CSI and SS3 sequences share: cursor keys, Home, End and
// F1 to F4; 0 for any other byte.
int shared_final(uint8_t f) {
  switch (f) {
    case 'A':
      return key::kUp;
    case 'B':
      return key::kDown;
    case 'C':
      return key::kRight;
    case 'D':
      return key::kLeft;
    case 'H':
      return key::kHome;
    case 'F':
      return key::kEnd;
    case 'P':
      return fkey(1);  // xterm with modifiers: CSI 1;2P
    case 'Q':
      return fkey(2);
    case 'R':
      return fkey(3);
    case 'S':
      return fkey(4);
    default:
      return 0;
  }
}

// The keys of the vt220 form CSI n ~, by n; 0 for any other number.
int vt220_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return key::kHome;
    case 2:
      return key::kIns;
    case 3:
      return key::kDel;
    case 4:
    case 8:
      return key::kEnd;
    case 5:
      return key::kPgUp;
    case 6:
      return key::kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return fkey(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return fkey(n - 11);
    default:
      return 0;
  }
}

// The first number of a "1;5" parameter list (0 when there is none).
int first_param(const std::string& p) {
  int n = 0;
  for (char c : p) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 1000) break;
  }
  return n;
}

}  // namespace

std::optional<int> parse_wait_ms(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  int n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    n = n * 10 + (*p - '0');
    if (n > 60000) return std::nullopt;
  }
  return n;
}

KeyDecoder::KeyDecoder(int sequence_wait_ms, int esc_wait_ms)
    : sequence_wait_ms_(std::max(0, sequence_wait_ms)),
      digit_wait_ms_(std::max(0, esc_wait_ms - sequence_wait_ms_)) {}

std::optional<Key> KeyDecoder::take() {
  if (out_.empty()) return std::nullopt;
  Key k = out_.front();
  out_.pop_front();
  return k;
}

void KeyDecoder::timeout() {
  if (state_ == State::Esc && digit_wait_ms_ > 0) {  // no sequence: wait for a typed digit
    state_ = State::EscAlone;
    return;
  }
  if (state_ == State::Esc) emit(key::kEsc);
  if (state_ == State::EscAlone) emit(key::kEsc);
  // A cut-off sequence or UTF-8 character is dropped.
  reset();
}

// A parameter byte of a sequence; an overlong one is garbage, skipped to its end.
void KeyDecoder::add_param(uint8_t b) {
  if (seq_.size() >= kMaxSequence)
    state_ = State::Skip;
  else
    seq_ += static_cast<char>(b);
}

void KeyDecoder::ground(uint8_t b) {
  switch (b) {
    case 0x1B:
      state_ = State::Esc;
      return;
    case 0x0D:
    case 0x0A:
      emit(key::kEnter);
      return;
    case 0x09:
      emit(key::kTab);
      return;
    case 0x7F:
    case 0x08:
      emit(key::kBackspace);
      return;
    default:
      break;
  }
  if (b < 0x20) {
    // The control keys whose codes are those of the editing keys: Ctrl-A
    // Home, Ctrl-C PgDn, Ctrl-D Right, Ctrl-E Up, Ctrl-F End, Ctrl-G Del,
    // Ctrl-R PgUp, Ctrl-S Left, Ctrl-V Ins, Ctrl-W, Ctrl-X Down, Ctrl-\ F1.
    // The other control bytes have no meaning here.
    switch (b) {
      case key::kHome:
      case key::kPgDn:
      case key::kRight:
      case key::kUp:
      case key::kEnd:
      case key::kDel:
      case key::kPgUp:
      case key::kLeft:
      case key::kIns:
      case key::kCtrlW:
      case key::kDown:
      case key::kF1:
        emit(b);
        return;
      default:
        return;
    }
  }
  if (b < 0x7F) {
    emit(b);
    return;
  }
  // UTF-8 lead byte: how many continuation bytes follow.
  if (b >= 0xC2 && b <= 0xDF)
    utf8_need_ = 1;
  else if (b >= 0xE0 && b <= 0xEF)
    utf8_need_ = 2;
  else if (b >= 0xF0 && b <= 0xF4)
    utf8_need_ = 3;
  else
    return;  // a stray continuation or invalid byte
  seq_.assign(1, static_cast<char>(b));
  state_ = State::Utf8;
}

void KeyDecoder::feed(uint8_t b) {
  switch (state_) {
    case State::Ground:
      ground(b);
      return;

    case State::Utf8:
      if ((b & 0xC0) != 0x80) {  // broken character: drop it, start over
        reset();
        ground(b);
        return;
      }
      seq_ += static_cast<char>(b);
      if (--utf8_need_ == 0) {
        std::string cp = text::from_utf8(seq_);
        // from_utf8 marks a character CP437 lacks with '?'; the input was
        // not a '?', so it is dropped instead of typed.
        if (cp.size() == 1 && cp[0] != '?' && static_cast<uint8_t>(cp[0]) >= 0x20)
          emit(static_cast<uint8_t>(cp[0]));
        reset();
      }
      return;

    case State::Esc:
      if (b == '[') {
        state_ = State::Csi;
        seq_.clear();
      } else if (b == 'O') {
        state_ = State::Ss3;
        seq_.clear();
      } else if (b >= '0' && b <= '9') {
        emit(fkey(b == '0' ? 10 : b - '0'));
        reset();
      } else if (b == 0x1B) {
        emit(key::kEsc);  // the first Esc was alone; the second waits
      } else {
        reset();  // Alt with a key: no meaning here
      }
      return;

    case State::EscAlone:
      if (b >= '0' && b <= '9') {
        emit(fkey(b == '0' ? 10 : b - '0'));
        reset();
      } else {  // the Esc was alone; the key after it counts by itself
        emit(key::kEsc);
        reset();
        ground(b);
      }
      return;

    case State::Csi:
      if (seq_.empty() && b == '[') {  // linux console F1..F5: ESC [ [ A..E
        state_ = State::CsiBracket;
        return;
      }
      if ((b >= '0' && b <= '9') || b == ';' || b == ':' || b == '<' || b == '=' || b == '>' ||
          b == '?') {
        add_param(b);
        return;
      }
      if (b >= 0x20 && b <= 0x7E) {
        finish_csi(b);
        reset();
        return;
      }
      // A control byte cuts the sequence off; the byte counts on its own.
      reset();
      ground(b);
      return;

    case State::Skip:  // the rest of an overlong sequence, up to its final byte
      if (b >= 0x40 && b <= 0x7E)
        reset();
      else if (b < 0x20 || b >= 0x7F) {
        reset();
        ground(b);
      }
      return;

    case State::CsiBracket:
      if (b >= 'A' && b <= 'E') emit(fkey(b - 'A' + 1));
      reset();
      if (b < 0x20 || b >= 0x7F) ground(b);
      return;

    case State::Ss3:
      if ((b >= '0' && b <= '9') || b == ';') {  // modifiers, as in ESC O 1;2P
        add_param(b);
        return;
      }
      if (b >= 0x20 && b <= 0x7E) {
        finish_ss3(b);
        reset();
        return;
      }
      reset();
      ground(b);
      return;
  }
}

void KeyDecoder::finish_csi(uint8_t f) {
  if (int k = shared_final(f)) {
    emit(k);
    return;
  }
  // vt220 forms; rxvt marks modifiers by ^ $ @
  if (f != '~' && f != '^' && f != '$' && f != '@') return;
  if (!seq_.empty() && (seq_[0] < '0' || seq_[0] > '9')) return;  // private sequences
  if (int k = vt220_key(first_param(seq_))) emit(k);
}

void KeyDecoder::finish_ss3(uint8_t f) {
  if (int k = shared_final(f)) {
    emit(k);
    return;
  }
  if (f == 'M') {
    emit(key::kEnter);  // keypad Enter in application mode
    return;
  }
  // Keypad in application mode: ESC O j..y are * + , - . / 0..9.
  if (f >= 'j' && f <= 'y') emit("*+,-./0123456789"[f - 'j']);
}

}  // namespace kw
