#include "runtime/keyboard/keyboard.h"

namespace kw {

Keyboard::Keyboard(Terminal& terminal, Display& display) : terminal_(terminal), display_(display) {}

void Keyboard::set_function_key(int n, std::string cp437_text) {
  if (n < 2 || n > 10) return;  // only F2..F10 can be programmed
  fkeys_[static_cast<std::size_t>(n)] = std::move(cp437_text);
}

Key Keyboard::next() {
  for (;;) {
    Key k;
    if (!typeahead_.empty()) {
      k = typeahead_.front();
      typeahead_.pop_front();
    } else {
      display_.flush();  // the person sees the screen before answering
      k = terminal_.read_key();
    }
    if (k.code == key::kF1) {
      // The hook may wait for keys itself; the wait goes on afterwards.
      if (f1_) f1_();
      continue;
    }
    if (k.code <= key::kF2 && k.code >= key::kF10) {
      int n = 1 - k.code;  // kF2 (-1) -> 2
      const std::string& text = fkeys_[static_cast<std::size_t>(n)];
      if (!text.empty()) {
        // The key types its text ahead of anything already waiting.
        std::deque<Key> typed;
        for (char c : text) typed.push_back(Key{c == ';' ? key::kEnter : static_cast<uint8_t>(c)});
        typeahead_.insert(typeahead_.begin(), typed.begin(), typed.end());
        continue;
      }
    }
    last_ = k.code;
    return k;
  }
}

std::string Keyboard::wait() {
  Key k = next();
  if (k.code >= 32 && k.code <= 255) return std::string(1, static_cast<char>(k.code));
  return {};
}

}  // namespace kw
