// Dates and date-times as a network takes them: a field written as an ISO date
// (2012-01-01, or 2012/01/01), optionally followed by a time of day after a 'T' or a
// blank (10:00 or 10:00:30, a fraction of a second dropped, a final 'Z' allowed),
// becomes a day count: the whole days since 1970-01-01 plus the time of day as a
// share of the day, in float,
//   (float)days + (float)seconds / 86400.0f
// (a date alone has seconds 0). Years run from 0000 to 9999.
//
// From a day count x come the calendar inputs: of the day floor(x) (clamped to those
// years, so that any float has one), the day of the year D (0 on 1 January) and the
// weekday W (0 on Monday), each as a position on a circle, the sine and the cosine of
//   2 * pi * D / 365.25        and        2 * pi * W / 7
// computed in double and rounded to float.
#ifndef QVR_DATA_DATE_FIELD_H
#define QVR_DATA_DATE_FIELD_H

#include <string>
#include <string_view>

namespace data {

// The day count of a date field; false where the field is no date.
bool read_date(std::string_view field, float& day_count);

// The whole days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long days_from_civil(long year, int month, int day);

// The days of 0000-01-01 and of 9999-12-31.
const long FIRST_DAY = -719528, LAST_DAY = 2932896;

// The day of a day count: floor(x) within [FIRST_DAY, LAST_DAY].
long day_of(float day_count);

struct calendar_day {
    int day_of_year;  // 0 to 365
    int weekday;      // 0 (Monday) to 6
};
calendar_day calendar_of(long day);

// The circle's positions of a day of the year and of a weekday.
const int YEAR_DAYS = 366, WEEK_DAYS = 7;
float year_sine(int day_of_year);
float year_cosine(int day_of_year);
float week_sine(int weekday);
float week_cosine(int weekday);

// The calendar inputs of a day count, in the order above: year sine, year cosine,
// week sine, week cosine.
const unsigned long CALENDAR_INPUTS = 4;
void calendar_inputs(float day_count, float* in);

// The date of a day count's day, as YYYY-MM-DD.
std::string date_text(float day_count);

}  // namespace data

#endif
