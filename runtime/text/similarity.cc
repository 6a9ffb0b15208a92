/*
 * Scores how alike two byte strings are by pairing equal bytes that lie near each other, counting
 * the pairs that stand in a different order, and adding a bonus for a shared start.
 */
#include "runtime/text/similarity.h"

#include <algorithm>
#include <vector>

namespace kw::text {

double jaro_winkler(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1;
  if (a.empty() || b.empty()) return 0;
  const std::size_t la = a.size(), lb = b.size();
  // Half the longer length less one: 6 bytes give 2. A length of 1 gives 0, where the unsigned
  // subtraction would wrap.
  const std::size_t window = std::max(la, lb) / 2 > 0 ? std::max(la, lb) / 2 - 1 : 0;
  // Names are short: flags on the stack, a vector only for long texts.
  bool small_a[64] = {}, small_b[64] = {};
  std::vector<char> big_a, big_b;
  bool* ma = small_a;
  bool* mb = small_b;
  if (la > 64 || lb > 64) {
    big_a.assign(la, 0);
    big_b.assign(lb, 0);
    ma = reinterpret_cast<bool*>(big_a.data());
    mb = reinterpret_cast<bool*>(big_b.data());
  }
  std::size_t matches = 0;
  for (std::size_t i = 0; i < la; ++i) {
    const std::size_t lo = i > window ? i - window : 0;
    const std::size_t hi = std::min(lb, i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      if (mb[j] || a[i] != b[j]) continue;
      ma[i] = mb[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0;
  // Both sides hold equally many flags, so the inner loop finds one for each. "martha" and
  // "marhta" swap t and h: two halves, one transposition, Jaro 0.944, with the bonus 0.961.
  std::size_t half_transpositions = 0;
  for (std::size_t i = 0, j = 0; i < la; ++i) {
    if (!ma[i]) continue;
    while (!mb[j]) ++j;
    if (a[i] != b[j]) ++half_transpositions;
    ++j;
  }
  const double m = static_cast<double>(matches);
  const double jaro =
      (m / la + m / lb + (m - static_cast<double>(half_transpositions / 2)) / m) / 3.0;
  if (jaro <= 0.7) return jaro;  // only texts already alike get the bonus
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < la && prefix < lb && a[prefix] == b[prefix]) ++prefix;
  return jaro + static_cast<double>(prefix) * 0.1 * (1.0 - jaro);
}

}  // namespace kw::text
