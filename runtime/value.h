// The values the program works with: text (CP437 bytes), number, logical
// and date. Variables, record fields and input fields all hold a Value.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace kw {

// What a date field holds; it decides the century of a two-digit year.
enum class DateKind {
  General,  // within the hundred years that end twenty years after this year
  Birth,    // never in the future
};

// How a two-digit year gets its century (see Date::from_short_year).
struct CenturyRule;

// A calendar date, or the empty date. Stored as a day number so that dates
// compare in calendar order.
class Date {
 public:
  Date() = default;                                    // the empty date
  static Date from_ymd(int year, int month, int day);  // empty if impossible
  // "YYYYMMDD" as in a table; blanks, zeros or anything impossible: empty.
  static Date from_dbf(std::string_view s);
  // day.month.yy with the century the rule gives:
  // - a birth date is the latest that is on or before today (in 2026:
  //   10 is 2010, 30 is 1930, 26 is 2026 once that day has come);
  // - any other date lies in the hundred years that end twenty years after
  //   today's year (in 2026: 46 is 2046, 47 is 1947);
  // - with a kept date whose two year digits are yy, its century stays, as
  //   long as a birth date is then not in the future (else the rule above).
  // Empty when the day does not exist in the year chosen (29.02.25).
  static Date from_short_year(int day, int month, int yy, const CenturyRule& rule);
  // "dd.mm.yy", each part one or two digits with blanks around ("1 .3 .85"),
  // the century by from_short_year; blank "  .  .  " is the empty date.
  // Anything else (an impossible date, another form) gives the empty date
  // and *ok false.
  static Date from_dmy(std::string_view s, const CenturyRule& rule, bool* ok = nullptr);

  bool empty() const { return days_ == 0; }
  int year() const;
  int month() const;
  int day() const;
  std::string dbf() const;  // "YYYYMMDD" or 8 blanks
  std::string dmy() const;  // "dd.mm.yy" or "  .  .  "
  int64_t days() const { return days_; }
  Date plus_days(int64_t n) const;

  friend bool operator==(Date a, Date b) { return a.days_ == b.days_; }
  friend auto operator<=>(Date a, Date b) { return a.days_ <=> b.days_; }

 private:
  explicit Date(int64_t days) : days_(days) {}
  int64_t days_ = 0;  // days since 0000-03-01 plus 1 000 000; 0 is empty
};

struct CenturyRule {
  DateKind kind = DateKind::General;
  Date today;  // the day the rule is applied on (the runtime's clock; required)
  Date kept;   // the date stored before an edit; empty: none
};

class Value {
 public:
  enum class Type { Text, Number, Logical, Date };

  Value() : v_(false) {}  // a new variable starts false
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(double n) : v_(n) {}
  Value(int n) : v_(static_cast<double>(n)) {}
  Value(int64_t n) : v_(static_cast<double>(n)) {}
  Value(uint32_t n) : v_(static_cast<double>(n)) {}
  Value(bool b) : v_(b) {}
  Value(Date d) : v_(d) {}
  // A number that remembers how it is shown without picture (a table
  // field's width and decimals; an input field's shape).
  static Value number(double n, int width, int decimals) {
    Value v(n);
    v.width_ = width;
    v.decimals_ = decimals;
    return v;
  }
  // Display shape of a number: the remembered one, else 10 positions and
  // no decimals for a whole number, 13 positions and 2 decimals otherwise.
  int width() const;
  int decimals() const;

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_text() const { return type() == Type::Text; }
  bool is_number() const { return type() == Type::Number; }
  bool is_logical() const { return type() == Type::Logical; }
  bool is_date() const { return type() == Type::Date; }

  // Typed reads; the wrong type is a std::logic_error naming both types.
  const std::string& text() const;
  double number() const;
  bool logical() const;
  Date date() const;

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::string, double, bool, Date> v_;
  int width_ = 0;  // 0: not remembered
  int decimals_ = 0;
};

const char* type_name(Value::Type t);

}  // namespace kw
