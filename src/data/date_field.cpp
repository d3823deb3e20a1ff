#include "date_field.h"

#include <cmath>
#include <cstdio>

namespace data {

namespace {

const double PI = 3.14159265358979323846;
const long SECONDS_A_DAY = 86400;
// The days from 0000-03-01, where the calendar's cycle of 400 years (146097 days)
// starts with a March, to 1970-01-01: a year counted from March ends with the leap day.
const long MARCH_ORIGIN = 719468, CYCLE_DAYS = 146097;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_leap(long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int month_days(long year, int month) {
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return DAYS[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
}

// A number of `least` to `most` digits at `at`, which moves past it.
bool digits(std::string_view s, size_t& at, size_t least, size_t most, long& value) {
    size_t start = at;
    value = 0;
    while (at < s.size() && at - start < most && is_digit(s[at])) value = value * 10 + (s[at++] - '0');
    return at - start >= least && (at == s.size() || !is_digit(s[at]));
}

bool mark(std::string_view s, size_t& at, char c) {
    if (at >= s.size() || s[at] != c) return false;
    at++;
    return true;
}

// HH:MM or HH:MM:SS, a fraction of a second and a final Z allowed: the seconds since
// midnight, or -1.
long time_of_day(std::string_view s, size_t at) {
    long hours, minutes, seconds = 0;
    if (!digits(s, at, 2, 2, hours) || !mark(s, at, ':') || !digits(s, at, 2, 2, minutes)) return -1;
    if (mark(s, at, ':')) {
        if (!digits(s, at, 2, 2, seconds)) return -1;
        if (mark(s, at, '.')) {
            long fraction;
            if (!digits(s, at, 1, 9, fraction)) return -1;
        }
    }
    mark(s, at, 'Z');
    if (at != s.size() || hours > 23 || minutes > 59 || seconds > 59) return -1;
    return (hours * 60 + minutes) * 60 + seconds;
}

long floor_mod(long a, long b) { return ((a % b) + b) % b; }

// A day as the calendar's cycle of 400 years counts it: the cycle, the year of the
// cycle, which begins in March, and the day of that year; January and February end it.
struct march_year {
    long era, year_of_era, from_march;
};

march_year march_year_of(long day) {
    march_year m;
    long day_of_era = floor_mod(day + MARCH_ORIGIN, CYCLE_DAYS);
    m.era = (day + MARCH_ORIGIN - day_of_era) / CYCLE_DAYS;
    m.year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    m.from_march = day_of_era - (365 * m.year_of_era + m.year_of_era / 4 - m.year_of_era / 100);
    return m;
}

// Days from 1 March to 1 January.
const long JANUARY = 306;

}  // namespace

bool read_date(std::string_view field, float& day_count) {
    size_t at = 0;
    long year, month, day;
    if (!digits(field, at, 4, 4, year) || at == field.size()) return false;
    char separator = field[at];
    if ((separator != '-' && separator != '/') || !mark(field, at, separator) || !digits(field, at, 1, 2, month) ||
        !mark(field, at, separator) || !digits(field, at, 1, 2, day))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > month_days(year, static_cast<int>(month))) return false;
    long seconds = 0;
    if (at < field.size()) {
        if (field[at] != 'T' && field[at] != ' ') return false;
        seconds = time_of_day(field, at + 1);
        if (seconds < 0) return false;
    }
    long days = days_from_civil(year, static_cast<int>(month), static_cast<int>(day));
    day_count = static_cast<float>(days) + static_cast<float>(seconds) / static_cast<float>(SECONDS_A_DAY);
    return true;
}

// Counted in years from March, whose days fall in runs of 153 for five months.
long days_from_civil(long year, int month, int day) {
    year -= month <= 2;
    long era = (year >= 0 ? year : year - 399) / 400;
    long year_of_era = year - era * 400;
    long day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * CYCLE_DAYS + day_of_era - MARCH_ORIGIN;
}

long day_of(float day_count) {
    double whole = std::floor(static_cast<double>(day_count));
    if (!(whole >= FIRST_DAY)) return FIRST_DAY;
    if (whole > LAST_DAY) return LAST_DAY;
    return static_cast<long>(whole);
}

calendar_day calendar_of(long day) {
    march_year m = march_year_of(day);
    // The February before the March that begins the year has 29 days in a leap year.
    long y = m.year_of_era;
    long leap = y % 4 == 0 && (y % 100 != 0 || y == 0) ? 1 : 0;
    calendar_day c;
    c.day_of_year = static_cast<int>(m.from_march >= JANUARY ? m.from_march - JANUARY : m.from_march + 59 + leap);
    c.weekday = static_cast<int>(floor_mod(day + 3, 7));  // 1970-01-01 was a Thursday
    return c;
}

float year_sine(int day_of_year) { return static_cast<float>(std::sin(2.0 * PI * day_of_year / 365.25)); }
float year_cosine(int day_of_year) { return static_cast<float>(std::cos(2.0 * PI * day_of_year / 365.25)); }
float week_sine(int weekday) { return static_cast<float>(std::sin(2.0 * PI * weekday / 7)); }
float week_cosine(int weekday) { return static_cast<float>(std::cos(2.0 * PI * weekday / 7)); }

void calendar_inputs(float day_count, float* in) {
    calendar_day c = calendar_of(day_of(day_count));
    in[0] = year_sine(c.day_of_year);
    in[1] = year_cosine(c.day_of_year);
    in[2] = week_sine(c.weekday);
    in[3] = week_cosine(c.weekday);
}

std::string date_text(float day_count) {
    march_year m = march_year_of(day_of(day_count));
    long month_from_march = (5 * m.from_march + 2) / 153;
    long day_of_month = m.from_march - (153 * month_from_march + 2) / 5 + 1;
    long month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    long year = m.year_of_era + m.era * 400 + (m.from_march >= JANUARY);
    char text[72];  // room for any long, though a year has four digits
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", year, month, day_of_month);
    return text;
}

}  // namespace data
