// Fuzz target: the key decoder under arbitrary terminal bytes, with the
// end of the escape wait coming at arbitrary moments. It must never crash,
// give a key that does not exist, or stay waiting once the waits have run
// out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runtime/terminal/key_decoder.h"

namespace {

// A printable CP437 byte, or one of the keys the program knows.
bool is_key(int code) {
  using namespace kw::key;
  if (code >= 32 && code <= 255) return true;
  if (code >= kF10 && code <= kF2) return true;
  for (int k : {kHome, kPgDn, kRight, kUp, kEnd, kDel, kBackspace, kTab, kEnter, kPgUp, kLeft, kIns,
                kCtrlW, kDown, kEsc, kF1})
    if (code == k) return true;
  return false;
}

void drain(kw::KeyDecoder& d) {
  while (auto k = d.take())
    if (!is_key(k->code)) std::abort();
}

// Feeds the bytes; a wait ends after a byte where the tiny generator seeded
// by timing says so (timing 0: never in between).
void run(const uint8_t* data, std::size_t size, uint8_t timing) {
  kw::KeyDecoder d;
  uint32_t x = timing;
  for (std::size_t i = 0; i < size; ++i) {
    d.feed(data[i]);
    drain(d);
    x = x * 1103515245u + 12345u;
    if (timing != 0 && (x >> 16) % 4 == 0) {
      d.timeout();
      drain(d);
    }
  }
  // The sequence wait, then the Esc wait: nothing may be held after both.
  for (int i = 0; i < 2 && d.waiting(); ++i) {
    d.timeout();
    drain(d);
  }
  if (d.waiting()) std::abort();
}

}  // namespace

// The first byte sets when the waits end, the rest is what the terminal sent.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  run(data + 1, size - 1, 0);
  run(data + 1, size - 1, data[0]);
  return 0;
}
