/*
 * Turns calendar dates into day numbers and back, chooses the century of two-digit years, and
 * gives typed access to a Value. Dates read from text pass through from_ymd, which checks them
 * before computing the day number; from_dmy gets there by way of from_short_year. The year, month
 * and day are not stored but worked out from the day number on each call. Failed date input yields
 * the empty date, while reading a Value as the wrong type throws.
 */
#include "runtime/value.h"

#include <cstdio>
#include <stdexcept>

namespace kw {
namespace {

// Days from civil, proleptic Gregorian (H. Hinnant's algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last, where it shifts no other month.
  y -= m <= 2;
  // Division truncates toward zero; the -399 makes it round down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Day 0 is 0000-03-01: there era, yoe and doy are all 0.
  return era * 146097 + static_cast<int64_t>(doe);
}

// Inverse of days_from_civil. mp counts months from March as 0, so 10 and 11 are January and
// February, and the year gets back the 1 taken from it there.
void civil_from_days(int64_t z, int& y, int& m, int& d) {
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// The earliest date from_ymd accepts, 0001-01-01, is day 306 and is stored as 1000306.
constexpr int64_t kOffset = 1'000'000;  // keeps every real date above 0

bool valid_ymd(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= len[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Takes neither sign nor blank and has no overflow check; the callers here pass at most four
// characters. On false, out may be unset or hold a partial number.
bool digits(std::string_view s, int& out) {
  if (s.empty()) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

Date Date::from_ymd(int year, int month, int day) {
  if (!valid_ymd(year, month, day)) return Date();
  return Date(days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
              kOffset);
}

Date Date::from_dbf(std::string_view s) {
  int y, m, d;
  // Blanks already fail in digits; "00000000" gets through and is refused by from_ymd for year 0.
  if (s.size() != 8 || !digits(s.substr(0, 4), y) || !digits(s.substr(4, 2), m) ||
      !digits(s.substr(6, 2), d))
    return Date();
  return from_ymd(y, m, d);
}

Date Date::from_short_year(int day, int month, int yy, const CenturyRule& rule) {
  if (yy < 0 || yy > 99) return Date();
  if (rule.today.empty()) throw std::logic_error("CenturyRule ohne heutiges Datum");
  const Date today = rule.today;
  const int this_year = today.year();
  const bool birth = rule.kind == DateKind::Birth;
  // The day's place in its year, to compare with today's.
  const int day_in_year = month * 100 + day;
  // Compares plain numbers, so the day need not exist yet: 26 December is 1226, after 1225.
  const bool after_today_in_year = day_in_year > today.month() * 100 + today.day();
  auto future = [&](int year) {
    return year > this_year || (year == this_year && after_today_in_year);
  };
  int year;
  // A kept 1920 holds for yy 20, unless a birth date would then lie in the future.
  if (!rule.kept.empty() && rule.kept.year() % 100 == yy && !(birth && future(rule.kept.year()))) {
    year = rule.kept.year();
  } else if (birth) {
    // Latest year up to this one that ends in yy: in 2026, 30 is 96 years back, 1930. Only yy
    // equal to this year's digits can still be in the future, and then goes back a century.
    year = this_year - ((this_year - yy) % 100 + 100) % 100;
    if (future(year)) year -= 100;
  } else {
    const int last = this_year + 20;
    // Same step from the end of the window: in 2026 last is 2046, so 46 stays 2046 and 47 goes
    // back 99 years to 1947.
    year = last - ((last - yy) % 100 + 100) % 100;
  }
  // No other century is tried when the day is missing in this one.
  return from_ymd(year, month, day);
}

Date Date::from_dmy(std::string_view s, const CenturyRule& rule, bool* ok) {
  if (ok) *ok = true;
  // Nothing but blanks and dots, or no text at all, counts as an intentionally empty date, so ok
  // stays true.
  if (s.find_first_not_of(" .") == std::string_view::npos) return Date();
  int part[3];
  bool read = s.size() == 8 && s[2] == '.' && s[5] == '.';
  for (int i = 0; read && i < 3; ++i) {
    std::string_view f = s.substr(static_cast<std::size_t>(i) * 3, 2);
    while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
    while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
    read = digits(f, part[i]);
  }
  if (read) {
    Date d = from_short_year(part[0], part[1], part[2], rule);
    // An empty result here means an impossible day and falls through to the failure below.
    if (!d.empty()) return d;
  }
  if (ok) *ok = false;
  return Date();
}

int Date::year() const {
  // Meaningful only for a date that is not empty; dbf and dmy test that first.
  int y, m, d;
  civil_from_days(days_ - kOffset, y, m, d);
  return y;
}
int Date::month() const {
  int y, m, d;
  civil_from_days(days_ - kOffset, y, m, d);
  return m;
}
int Date::day() const {
  int y, m, d;
  civil_from_days(days_ - kOffset, y, m, d);
  return d;
}

std::string Date::dbf() const {
  if (empty()) return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", year(), month(), day());
  return buf;
}

std::string Date::dmy() const {
  if (empty()) return "  .  .  ";
  char buf[16];
  // The century is lost here; reading the text back needs a CenturyRule.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%02d", day(), month(), year() % 100);
  return buf;
}

Date Date::plus_days(int64_t n) const { return empty() ? Date() : Date(days_ + n); }

const char* type_name(Value::Type t) {
  switch (t) {
    case Value::Type::Text:
      return "Text";
    case Value::Type::Number:
      return "Zahl";
    case Value::Type::Logical:
      return "logischer Wert";
    case Value::Type::Date:
      return "Datum";
  }
  return "?";
}

namespace {
[[noreturn]] void wrong(Value::Type want, Value::Type have) {
  throw std::logic_error(std::string("Typfehler: ") + type_name(want) + " erwartet, " +
                         type_name(have) + " gefunden");
}
}  // namespace

const std::string& Value::text() const {
  if (auto* p = std::get_if<std::string>(&v_)) return *p;
  wrong(Type::Text, type());
}
double Value::number() const {
  if (auto* p = std::get_if<double>(&v_)) return *p;
  wrong(Type::Number, type());
}
bool Value::logical() const {
  if (auto* p = std::get_if<bool>(&v_)) return *p;
  wrong(Type::Logical, type());
}
Date Value::date() const {
  if (auto* p = std::get_if<Date>(&v_)) return *p;
  wrong(Type::Date, type());
}

int Value::width() const {
  // A positive width_ marks a remembered shape. decimals() tests it too, because 0 decimals can be
  // a remembered value.
  if (width_ > 0) return width_;
  double n = is_number() ? number() : 0.0;
  return n == static_cast<double>(static_cast<long long>(n)) ? 10 : 13;
}

int Value::decimals() const {
  if (width_ > 0) return decimals_;
  double n = is_number() ? number() : 0.0;
  return n == static_cast<double>(static_cast<long long>(n)) ? 0 : 2;
}

}  // namespace kw
