/*
 * Answers what day it is from three sources, and reads ISO dates. The empty Date serves as "no
 * answer" throughout: today() passes from the fixed date to the environment and then to the system
 * clock until one is not empty. The environment is read anew on each call, so a change takes
 * effect at once.
 */
#include "runtime/clock.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace kw::clock {
namespace {

constexpr const char* kSetting = "KONTAKTWART_HEUTE";

Date fixed;  // set_today's date; empty: none

Date system_today() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0.
  return Date::from_ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

Date setting() {
  const char* s = std::getenv(kSetting);
  return s ? parse_iso(s) : Date();
}

}  // namespace

Date parse_iso(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return Date();
  int part[3] = {0, 0, 0};
  const std::size_t from[3] = {0, 5, 8}, len[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i)
    for (std::size_t k = from[i]; k < from[i] + len[i]; ++k) {
      if (s[k] < '0' || s[k] > '9') return Date();
      part[i] = part[i] * 10 + (s[k] - '0');
    }
  // Digits alone let 2023-02-29 through; the calendar check is left to from_ymd.
  return Date::from_ymd(part[0], part[1], part[2]);
}

Date today() {
  if (!fixed.empty()) return fixed;
  if (Date d = setting(); !d.empty()) return d;
  return system_today();
}

void set_today(Date d) { fixed = d; }

std::string setting_error() {
  const char* s = std::getenv(kSetting);
  if (!s || !parse_iso(s).empty()) return {};
  return std::string(kSetting) + "=" + s + " ist kein Datum; erwartet wird JJJJ-MM-TT, etwa " +
         kSetting + "=2025-03-31";
}

}  // namespace kw::clock
