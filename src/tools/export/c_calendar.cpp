/*
 * Generates the C source of a function that turns a day count into four floats. The text grows in
 * order: the opening comment and signature, two static tables printed from one flat array, then a
 * fixed body that closes the function; the marks in it are filled last. The generated code does
 * calendar arithmetic only to find a row in each table.
 */
#include "c_calendar.h"

#include <vector>

#include "c_header.h"
#include "c_name.h"
#include "data/date_field.h"
#include "features.h"
#include "tools/tool_cli.h"

namespace {

// data/date_field.cpp's calendar step by step, in long arithmetic (32 bits at least,
// and every value here is below 2^22), the remainders made non-negative as there.
const char* const CALENDAR =
    "    double whole = floor(@U@_CAST_(double, x));\n"
    "    long day, era_day, year, from_march, leap, day_of_year, weekday;\n"
    "    if (!(whole >= @FIRST@.0)) whole = @FIRST@.0;\n"
    "    if (whole > @LAST@.0) whole = @LAST@.0;\n"
    "    day = @U@_CAST_(long, whole);\n"
    "    era_day = ((day + 719468L) % 146097L + 146097L) % 146097L;\n"
    "    year = (era_day - era_day / 1460L + era_day / 36524L - era_day / 146096L) / 365L;\n"
    "    from_march = era_day - (365L * year + year / 4L - year / 100L);\n"
    "    leap = year % 4L == 0L && (year % 100L != 0L || year == 0L) ? 1L : 0L;\n"
    "    day_of_year = from_march >= 306L ? from_march - 306L : from_march + 59L + leap;\n"
    "    weekday = ((day + 3L) % 7L + 7L) % 7L;\n"
    "    in[0] = year_circle[day_of_year][0];\n"
    "    in[1] = year_circle[day_of_year][1];\n"
    "    in[2] = week_circle[weekday][0];\n"
    "    in[3] = week_circle[weekday][1];\n"
    "}\n"
    "\n";

// `first` and `count` are in rows of two floats: row 2 is table[4] and table[5].
std::string pairs(const std::vector<float>& table, size_t first, size_t count) {
    std::string text;
    for (size_t k = 0; k < count; k++)
        text += "        { " + c_float(table[2 * (first + k)]) + ", " + c_float(table[2 * (first + k) + 1]) + " }" +
                (k + 1 < count ? ",\n" : "\n");
    return text;
}

// `mark` must not be empty. The search resumes after the inserted text, so a `with` that contains
// `mark` is not replaced again.
std::string replaced(std::string text, const std::string& mark, const std::string& with) {
    for (std::string::size_type at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
        text.replace(at, mark.size(), with);
    return text;
}

}  // namespace

std::string c_calendar(const std::string& prefix) {
    std::vector<float> table = calendar_table();
    std::string text =
        "/* The calendar inputs of a day count x (days since 1970-01-01), as qvr computes\n"
        "   them: of the day floor(x), within the years 0000 to 9999, the day of the year d\n"
        "   (0 on 1 January) and the weekday w (0 on Monday), each as the sine and the\n"
        "   cosine of 2 pi d / 365.25 and of 2 pi w / 7, rounded to float. */\n"
        "@U@_LOCAL_ void @P@_calendar(float x, float* in) {\n";
    text += tool::format("    static const float year_circle[%d][2] = {\n", data::YEAR_DAYS) +
            pairs(table, 0, data::YEAR_DAYS) + "    };\n";
    // The week's rows follow the year's in the same array, hence the start at row YEAR_DAYS.
    text += tool::format("    static const float week_circle[%d][2] = {\n", data::WEEK_DAYS) +
            pairs(table, data::YEAR_DAYS, data::WEEK_DAYS) + "    };\n";
    // For x = 0, era_day is 135080, year 369 and from_march 306, so day_of_year is 0 and weekday
    // 3: a Thursday, 1 January.
    text += CALENDAR;
    // The body writes ".0" after each mark, so the limits must be whole numbers. A NaN x fails the
    // first test there and becomes FIRST_DAY.
    text = replaced(replaced(text, "@FIRST@", std::to_string(data::FIRST_DAY)), "@LAST@", std::to_string(data::LAST_DAY));
    return with_prefix(text, prefix);
}
