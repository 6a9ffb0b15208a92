/*
 * Stands in for a real terminal: drawing keeps the page and cursor, and keys come from a queue
 * filled beforehand. Nothing here waits, so on an empty queue read_key() throws KeysExhausted and
 * poll_key() returns nothing.
 */
#include "runtime/terminal/key_decoder.h"
#include "runtime/terminal/terminal.h"

namespace kw {

void HeadlessTerminal::draw(const Page& visible, Cursor cursor) {
  last_ = visible;
  cursor_ = cursor;
  ++draws_;
  if (recording_) record_.push_back(Drawn{visible, 0});
}

void HeadlessTerminal::hold(int ms) {
  if (recording_) record_.push_back(Drawn{Page{}, ms});
}

Key HeadlessTerminal::read_key() {
  if (keys_.empty()) throw KeysExhausted();
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

std::optional<Key> HeadlessTerminal::poll_key() {
  if (keys_.empty()) return std::nullopt;
  return read_key();
}

void HeadlessTerminal::type(std::string_view cp437) {
  for (char c : cp437) keys_.push_back(Key{static_cast<uint8_t>(c)});
}

void HeadlessTerminal::press(std::string_view bytes) {
  // With the default waits a lone Esc at the end takes two timeouts to come out.
  KeyDecoder d;
  for (char c : bytes) d.feed(static_cast<uint8_t>(c));
  while (d.waiting()) d.timeout();
  while (auto k = d.take()) keys_.push_back(*k);
}

}  // namespace kw
