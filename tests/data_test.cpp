// The data library: CSV records as RFC 4180 writes them, the encoding of a row, and
// the encoding file read back exactly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/column_checks.h"
#include "data/csv_reader.h"
#include "data/date_field.h"
#include "data/encoding.h"
#include "data/float_sort.h"
#include "data/separator.h"
#include "data/import.h"
#include "data/number_forms.h"
#include "core/net.h"

namespace {

// The process id keeps test programs running at the same time from sharing a file. Within one
// process the same name gives the same path again, so a file has to be finished with and removed
// before the name is used anew.
std::string temp_path(const char* name) {
    return std::string(::testing::TempDir()) + "data_test_" + std::to_string(getpid()) + "_" + name;
}

// Binary mode writes the bytes as given, which the CRLF cases rely on. The ASSERT macros need a
// function that returns void, and a failed one leaves this helper only: the calling test goes on.
void write_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The text of the file that an encoding saves.
std::string saved_text(const data::encoding& e, const std::string& path) {
    if (!e.save(path)) return "(not saved)";
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    for (int c; f != nullptr && (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    if (f != nullptr) std::fclose(f);
    return text;
}

// lines[i] is the line on which records[i] starts. An empty error means that nothing was thrown;
// after an error, the records handed over before it are still here.
struct read_result {
    std::vector<unsigned long> lines;
    std::vector<std::vector<std::string>> records;
    std::string error;
};

// Opening and reading are both inside the try, so a bad_data from either comes back as text in
// error, and a test can compare it like any other value.
read_result read_csv(const std::string& text) {
    std::string path = temp_path("in.csv");
    write_file(path, text);
    read_result r;
    try {
        data::csv_reader reader(path);
        reader.read_all([&](const data::csv_record& rec) {
            r.lines.push_back(rec.line);
            // Builds strings of the test's own from the fields, so that the result doesn't depend
            // on what the reader does with the record after the callback.
            r.records.emplace_back(rec.fields.begin(), rec.fields.end());
        });
    } catch (const data::bad_data& e) {
        r.error = e.what();
        r.error.erase(0, path.size());  // the path's own text varies; what follows it does not
    }
    std::remove(path.c_str());
    return r;
}

using records = std::vector<std::vector<std::string>>;

TEST(ColumnChecks, NamesOfIdentifiers) {
    struct {
        const char* name;
        bool identifier;
    } cases[] = {{"ID", true},          {"id", true},          {"patient_id", true}, {"customerID", true},
                 {"PatientId", true},    {"OBS", true},         {"Row.No", true},     {"", true},
                 {"Solar.R", false},     {"income", false},     {"Paid", false},      {"VOID", false},
                 {"idle", false},        {"MonthlyIncome", false}};
    for (const auto& c : cases) EXPECT_EQ(data::named_as_identifier(c.name), c.identifier) << '"' << c.name << '"';
}

TEST(CsvReader, RecordsAndTheLinesTheyStartOn) {
    struct {
        const char* name;
        std::string text;
        records want;
        std::vector<unsigned long> lines;
    } cases[] = {
        {"plain LF", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"CRLF and no last line break", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"byte-order mark", "\xEF\xBB\xBF" "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"quoted comma, quote and line break", "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n\"two\nlines\",z\n3,4\n",
         {{"a", "b"}, {"x,y", "say \"hi\""}, {"two\nlines", "z"}, {"3", "4"}}, {1, 2, 3, 5}},
        {"empty lines skipped", "a\n\n\r\nb\n", {{"a"}, {"b"}}, {1, 4}},
        {"empty fields kept", "a,,\n,\"\",c\n", {{"a", "", ""}, {"", "", "c"}}, {1, 2}},
    };
    for (const auto& c : cases) {
        read_result r = read_csv(c.text);
        EXPECT_EQ(r.error, "") << c.name;
        EXPECT_EQ(r.records, c.want) << c.name;
        EXPECT_EQ(r.lines, c.lines) << c.name;
    }
}

TEST(CsvReader, QuotesOutOfPlaceNameTheirLine) {
    EXPECT_EQ(read_csv("a,b\n1,x\"y\n").error,
              ":2: a quote out of place (a quoted field must be quoted whole, its quotes doubled)");
    EXPECT_EQ(read_csv("a,b\n\"1\"x,2\n").error,
              ":2: a quote out of place (a quoted field must be quoted whole, its quotes doubled)");
    EXPECT_EQ(read_csv("a,b\n1,2\n3,\"open\nstill\n").error, ":3: a quoted field is not closed");
}

TEST(Separator, ToldFromTheFirstRecords) {
    struct {
        const char* name;
        std::string start;
        char separator;
    } cases[] = {
        {"commas", "a,b,c\n1,2,3\n", ','},
        {"semicolons with decimal commas", "a;b\n1,5;2,25\n3;4\n", ';'},
        {"tabs", "a\tb\n1 x\t2\n", '\t'},
        {"bars", "a|b|c\n1|2|3", '|'},
        {"runs of blanks", "  a   b c\n 1  2    3  \r\n4 5 6\n", ' '},
        {"quoted separators count for nothing", "a,b\n\"x;y;z\",1\n\"1;2\",\"3;4\"\n", ','},
        {"a quoted line break", "a;b\n\"x\ny,z\";2\n", ';'},
        {"the most fields", "a,b;c;d\n1,2;3;4\n", ';'},
        {"equal fields: the earlier", "a,b;c\n1,2;3\n", ','},
        {"blank lines skipped", "a;b\n\n1;2\n\n", ';'},
        {"no candidate alike: the first record's most", "a;b;c\n1;2\n1,2,3,4\n", ';'},
        {"one column", "a\n1\n", ','},
        {"a header over row names", "   x   y\n1  2.5 3\n2  4   5\n", ' '},
        {"a header over row names, tabs", "x\ty\n1\t2\t3\n2\t4\t5\n", '\t'},
    };
    for (const auto& c : cases) EXPECT_EQ(data::detect_separator(c.start), c.separator) << c.name;
}

// Runs of blanks outside quotes part the fields; blanks at either end of a line,
// and a line of blanks alone, are no fields.
TEST(CsvReader, BlankRunsAsTheSeparator) {
    std::string path = temp_path("blanks.csv");
    write_file(path, "  a   \"b  c\"\td \n\t 1  2\t\t3\r\n   \n\"x\ny\"  \"\" 4\n");
    records got;
    std::vector<unsigned long> lines;
    data::csv_reader reader(path, ' ');
    reader.read_all([&](const data::csv_record& rec) {
        got.emplace_back(rec.fields.begin(), rec.fields.end());
        lines.push_back(rec.line);
    });
    std::remove(path.c_str());
    EXPECT_EQ(got, (records{{"a", "b  c", "d"}, {"1", "2", "3"}, {"x\ny", "", "4"}}));
    EXPECT_EQ(lines, (std::vector<unsigned long>{1, 2, 4}));
}

// 1 MiB is the most a field may hold, 16 MiB a record's fields together; the line
// named is where the record starts.
TEST(CsvReader, FieldsAndRecordsPastTheirBoundsNameTheirLine) {
    const std::string mib(1 << 20, 'x');
    read_result most = read_csv("a,b\n" + mib + ",\"" + mib + "\"\n");
    EXPECT_EQ(most.error, "");
    ASSERT_EQ(most.records.size(), 2u);
    EXPECT_EQ(most.records[1][1].size(), mib.size());
    EXPECT_EQ(read_csv("a,b\n1,2\n3," + mib + "y\n").error, ":3: a field longer than 1 MiB");
    EXPECT_EQ(read_csv("a,b\n\"two\n" + mib + "\"\n").error, ":2: a field longer than 1 MiB");
    EXPECT_EQ(read_csv("a\n" + mib + "x").error, ":2: a field longer than 1 MiB");
    std::string wide = "a\n1\n";
    for (int k = 0; k < 16; k++) wide += mib + ",";
    EXPECT_EQ(read_csv(wide + "z\n").error, ":3: a record longer than 16 MiB");
}

// The constructor itself must throw; no read is needed to find out that the file can't be opened.
TEST(CsvReader, MissingFileIsBadData) {
    EXPECT_THROW(data::csv_reader("/nonexistent/dir/x.csv"), data::bad_data);
}

// One column of each kind plus a numeric one whose minimum equals its maximum, where plain scaling
// would divide by zero. Tests change their own copy, so the values here can be relied on for the
// sums worked out below.
data::encoding sample_encoding() {
    data::encoding e;
    e.columns.resize(5);
    e.columns[0] = {data::COLUMN_IGNORED, "id", 0, 0, {}};
    e.columns[1] = {data::COLUMN_NUMERIC, "length", 2.0f, 6.0f, {}};
    e.columns[2] = {data::COLUMN_CATEGORICAL, "colour", 0, 0, {"red", "green"}};
    e.columns[3] = {data::COLUMN_NUMERIC, "flat", 7.0f, 7.0f, {}};
    e.columns[4] = {data::COLUMN_TARGET, "kind", 0, 0, {}};
    e.classes = {"a", "b", "c"};
    return e;
}

// The inputs that the encoding gives one row of fields (-1 where it writes nothing).
std::vector<float> encoded(const data::encoding& e, const std::vector<std::string>& fields) {
    data::csv_record row;
    row.line = 9;
    row.fields.assign(fields.begin(), fields.end());
    std::vector<float> in(e.n_inputs(), -1.0f);
    e.encode_inputs(row, "f.csv", in.data());
    return in;
}

TEST(Encoding, RowsBecomeInputsAsWorkedOutByHand) {
    data::encoding e = sample_encoding();
    ASSERT_EQ(e.n_inputs(), 4u);
    ASSERT_EQ(e.n_outputs(), 3u);
    ASSERT_EQ(e.target_column(), 4u);
    struct {
        std::vector<std::string> fields;
        std::vector<float> want;
    } cases[] = {
        {{"x", "3", "green", "7", "a"}, {0.25f, 0.0f, 1.0f, 0.0f}},     // (3-2)/4
        {{"x", "10", "red", "1e3", "b"}, {1.0f, 1.0f, 0.0f, 0.0f}},     // above the maximum, constant column
        {{"x", "-1.5", "blue", "7", "c"}, {0.0f, 0.0f, 0.0f, 0.0f}},    // below the minimum, unseen category
        {{"", "5.5", "red", "7", "zz"}, {0.875f, 1.0f, 0.0f, 0.0f}},    // (5.5-2)/4; target and ignored unread
    };
    for (const auto& c : cases) EXPECT_EQ(encoded(e, c.fields), c.want) << c.fields[1] << " " << c.fields[2];
}

// A missing numeric value is the median with the extra input 1; a missing category
// is its own category where the column has one, else all zeros.
TEST(Encoding, MissingValuesAsWorkedOutByHand) {
    data::encoding e = sample_encoding();
    e.missing = {"", "NA", "?"};
    e.format.decimal_comma = true;
    e.columns[1].median = 4.0f;
    e.columns[1].missing_input = true;
    e.columns[2].categories = {"red", "", "green"};
    e.columns[2].missing_category = 1;
    e.columns[3].median = 7.0f;  // no extra input: a missing value is the median alone
    ASSERT_EQ(e.n_inputs(), 6u);
    struct {
        std::vector<std::string> fields;
        std::vector<float> want;
    } cases[] = {
        {{"x", "3,5", "green", "7", "a"}, {0.375f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}},  // (3.5-2)/4
        {{"x", "NA", "", "?", "a"}, {0.5f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f}},         // median (4-2)/4
        {{"x", "", "?", "", "a"}, {0.5f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f}},
        {{"x", "2", "red", "7", "a"}, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) EXPECT_EQ(encoded(e, c.fields), c.want) << c.fields[1] << " " << c.fields[2];
    e.columns[2].missing_category = -1;
    e.columns[2].categories = {"red", "green", "blue"};
    EXPECT_EQ(encoded(e, {"x", "2", "NA", "7", "a"}), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(Encoding, BadRowsNameFileLineAndColumn) {
    data::encoding e = sample_encoding();
    struct {
        std::vector<std::string> fields;
        const char* message;
    } cases[] = {
        {{"x", "3", "red", "a"}, "f.csv:9: 4 fields where the header has 5 (separated by ',')"},
        {{"x", "", "red", "7", "a"}, "f.csv:9: column 2 (length): empty value"},
        {{"x", "3", "", "7", "a"}, "f.csv:9: column 3 (colour): empty value"},
        {{"x", "3", "red", "0x10", "a"}, "f.csv:9: column 4 (flat): '0x10' is not a number"},
        {{"x", "inf", "red", "7", "a"}, "f.csv:9: column 2 (length): 'inf' is not a number"},
        {{"x", "1e308", "red", "7", "a"}, "f.csv:9: column 2 (length): 1e308 is beyond the float range"},
    };
    for (const auto& c : cases) {
        data::csv_record row;
        row.line = 9;
        row.fields.assign(c.fields.begin(), c.fields.end());
        std::vector<float> in(4);
        try {
            e.encode_inputs(row, "f.csv", in.data());
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const data::bad_data& err) {
            EXPECT_STREQ(err.what(), c.message);
        }
    }
}

// kind_of_number() decides most fields without strtof; it must agree with
// parse_number(), and both with what a number is: a whole decimal that is a finite
// float. Beyond the float range is a number's shape that is no float.
TEST(Encoding, NumbersAsStrtofReadsThemWhole) {
    struct {
        const char* text;
        bool number;
        float value;
    } cases[] = {
        {"0", true, 0.0f},       {"-2.5", true, -2.5f},     {"+.5", true, 0.5f},    {"5.", true, 5.0f},
        {"1e3", true, 1000.0f},  {"1E-2", true, 0.01f},     {"7e+1", true, 70.0f},
        {"99999999999999999999999999999999999999", true, 1e38f},   // 38 digits
        {"339999999999999999999999999999999999999", true, 3.4e38f},  // 39 digits, below the largest float
        {"3.4028235e38", true, 3.4028235e38f},
        {"349999999999999999999999999999999999999", false, 0},  // 39 digits, beyond it
        {"1e39", false, 0},      {"1e-50", true, 0.0f},     {".", false, 0},        {"-", false, 0},
        {"+.e1", false, 0},      {"1e", false, 0},          {"1e+", false, 0},      {"--1", false, 0},
        {"1.2.3", false, 0},     {"1,5", false, 0},         {" 1", false, 0},       {"0x10", false, 0},
        {"inf", false, 0},       {"nan", false, 0},         {"", false, 0},         {"e5", false, 0},
    };
    for (const auto& c : cases) {
        float v = -7.0f;
        EXPECT_EQ(data::parse_number(c.text, v), c.number) << c.text;
        EXPECT_EQ(data::kind_of_number(c.text) == data::A_NUMBER, c.number) << c.text;
        if (c.number) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    for (const char* beyond : {"1e39", "-1e308", "349999999999999999999999999999999999999"})
        EXPECT_EQ(data::kind_of_number(beyond), data::BEYOND_FLOAT_RANGE) << beyond;
    for (const char* text : {"0x10", "1,5", "", "inf"}) EXPECT_EQ(data::kind_of_number(text), data::NOT_A_NUMBER) << text;
}

TEST(Encoding, DecimalCommaReadsAsAPoint) {
    struct {
        const char* text;
        bool number;
        float value;
    } cases[] = {
        {"3,14", true, 3.14f}, {"3.14", true, 3.14f}, {"-,5", true, -0.5f}, {"1,5e2", true, 150.0f},
        {"1,2,3", false, 0},   {"1,2.3", false, 0},   {",", false, 0},
    };
    for (const auto& c : cases) {
        float v = -7.0f;
        EXPECT_EQ(data::parse_number(c.text, v, true), c.number) << c.text;
        EXPECT_EQ(data::kind_of_number(c.text, true) == data::A_NUMBER, c.number) << c.text;
        if (c.number) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_EQ(data::kind_of_number("1,5e39", true), data::BEYOND_FLOAT_RANGE);
}

// The scaling of the top of encoding.h: where MAX - MIN overflows, halves of each.
TEST(Encoding, ScalingKeepsColumnsNearTheFloatRangeApart) {
    const float big = 0x1p127f;  // 1.7e38: MAX - MIN is 2^128, beyond the float range
    EXPECT_EQ(data::scale_number(0.0f, -big, big), 0.5f);
    EXPECT_EQ(data::scale_number(big, -big, big), 1.0f);
    EXPECT_EQ(data::scale_number(-big, -big, big), 0.0f);
    EXPECT_EQ(data::scale_number(0x1p126f, -big, big), 0.75f);  // (2^125 + 2^126) / 2^127
    EXPECT_EQ(data::scale_number(3.4e38f, -big, big), 1.0f);   // beyond the maximum
    EXPECT_EQ(data::scale_number(3.0f, 2.0f, 6.0f), 0.25f);   // the plain form where it does not overflow
    EXPECT_EQ(data::scale_number(big, -big, 0.0f), 1.0f);     // x - MIN overflows, clamped
}

data::sorted_floats sorted(const std::vector<float>& values) {
    data::sorted_floats s;
    for (float v : values) s.add(v);
    s.sort();
    return s;
}

TEST(FloatSort, MedianAndDistinctValues) {
    struct {
        std::vector<float> values;
        float median;
        unsigned long distinct;
    } cases[] = {
        {{}, 0.0f, 0},
        {{5.0f}, 5.0f, 1},
        {{3.0f, 1.0f, 2.0f}, 2.0f, 3},
        {{4.0f, 1.0f, 3.0f, 2.0f}, 2.5f, 4},
        {{3e38f, 3e38f}, 3e38f, 1},  // halves first: the sum would overflow
        {{7.0f, -1.0f, 7.0f, -1.0f, 7.0f}, 7.0f, 2},
        {{0.0f, -0.0f}, 0.0f, 1},
    };
    for (auto& c : cases) {
        data::sorted_floats s = sorted(c.values);
        EXPECT_EQ(s.median(), c.median) << c.values.size();
        EXPECT_EQ(s.distinct(), c.distinct) << c.values.size();
    }
}

// The radix sort against std::sort, on values of every sign and size and the ends of
// the float range, with runs of equal ones.
TEST(FloatSort, RadixSortAsStdSort) {
    std::vector<float> values = {0.0f, -0.0f, 1.4e-45f, -1.4e-45f, 3.4028235e38f, -3.4028235e38f, 1.0f, -1.0f};
    std::uint32_t state = 12345;
    for (int k = 0; k < 5000; k++) {
        state = state * 1664525u + 1013904223u;
        float v;
        std::uint32_t bits = state;
        if ((bits & 0x7f800000u) == 0x7f800000u) bits &= 0xbfffffffu;  // no inf or NaN
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(k % 3 == 0 ? static_cast<float>(k % 17) : v);
    }
    data::sorted_floats fast = sorted(values), plain;
    for (float v : values) plain.add(v);
    plain.sort_plainly();
    ASSERT_EQ(fast.size(), plain.size());
    for (size_t k = 0; k < fast.size(); k++) ASSERT_EQ(fast[k], plain[k]) << k;
    EXPECT_EQ(fast.median(), plain.median());
    EXPECT_EQ(fast.distinct(), plain.distinct());
}

// Three classes take one output each, with a 1 at the class's index. Two classes share a single
// output, 1 for the second and 0 for the first. An unknown name gives -1.
TEST(Encoding, ClassesAsOutputs) {
    data::encoding three = sample_encoding();
    EXPECT_EQ(three.class_of("b"), 1);
    EXPECT_EQ(three.class_of("d"), -1);
    float out[3];
    three.encode_class(2, out);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0, 0, 1}));
    data::encoding two = sample_encoding();
    two.classes = {"no", "yes"};
    EXPECT_EQ(two.n_outputs(), 1u);
    two.encode_class(1, out);
    EXPECT_EQ(out[0], 1.0f);
    // Encoded into the same buffer after class 1, so the 0 has to be written over the earlier 1.
    two.encode_class(0, out);
    EXPECT_EQ(out[0], 0.0f);
}

// The lookups that index() builds give what the scans give: each category's own
// input, all zeros for one never seen, each class's number and -1 for none.
TEST(Encoding, LookupsAgreeWithTheScans) {
    data::encoding scanned;
    scanned.columns.resize(2);
    scanned.columns[0] = {data::COLUMN_CATEGORICAL, "c", 0, 0, {}};
    scanned.columns[1] = {data::COLUMN_TARGET, "y", 0, 0, {}};
    for (int k = 0; k < 300; k++) scanned.columns[0].categories.push_back("v" + std::to_string(k * 7 % 300));
    for (int k = 0; k < 50; k++) scanned.classes.push_back("class " + std::to_string(k));
    data::encoding indexed = scanned;
    indexed.index();
    std::vector<float> a(300), b(300);
    for (const std::string field : {"v0", "v299", "v150", "v7", "v300", ""}) {
        data::csv_record row;
        row.line = 2;
        row.fields = {field.empty() ? std::string_view("unseen") : std::string_view(field), "class 3"};
        scanned.encode_inputs(row, "d.csv", a.data());
        indexed.encode_inputs(row, "d.csv", b.data());
        EXPECT_EQ(a, b) << field;
        EXPECT_EQ(std::count(b.begin(), b.end(), 1.0f), field == "v300" || field.empty() ? 0 : 1) << field;
    }
    for (const char* c : {"class 0", "class 49", "class 17", "class 50", ""})
        EXPECT_EQ(scanned.class_of(c), indexed.class_of(c)) << c;
    EXPECT_EQ(indexed.class_of("class 17"), 17);
}

TEST(Encoding, FileReadsBackEveryTextAndFloat) {
    data::encoding e = sample_encoding();
    e.columns[1].min = 0.1f;
    e.columns[1].max = 3.40282347e38f;
    e.columns[3].min = e.columns[3].max = 1.4e-45f;  // the least subnormal
    e.columns[0].name = "say \"hi\"\\ \n\r\t\x01\x7f caf\xC3\xA9";
    e.columns[2].categories = {"", "a,b", std::string("nul\0byte", 8), "", "missing"};
    e.columns[2].missing_category = 3;
    e.columns[1].median = 2.5e-40f;
    e.columns[1].missing_input = true;
    e.classes = {"x y", "\"", "\\n"};
    e.format = {';', true};
    e.missing = {"", "NA", "a \"b\""};
    std::string path = temp_path("e.encoding");
    ASSERT_TRUE(e.save(path));
    data::encoding back = data::encoding::load(path);
    std::remove(path.c_str());
    ASSERT_EQ(back.columns.size(), e.columns.size());
    for (size_t k = 0; k < e.columns.size(); k++) {
        EXPECT_EQ(back.columns[k].kind, e.columns[k].kind);
        EXPECT_EQ(back.columns[k].name, e.columns[k].name);
        EXPECT_EQ(back.columns[k].categories, e.columns[k].categories);
        EXPECT_EQ(back.columns[k].min, e.columns[k].min);
        EXPECT_EQ(back.columns[k].max, e.columns[k].max);
        EXPECT_EQ(back.columns[k].median, e.columns[k].median);
        EXPECT_EQ(back.columns[k].missing_input, e.columns[k].missing_input);
        EXPECT_EQ(back.columns[k].missing_category, e.columns[k].missing_category);
    }
    EXPECT_EQ(back.classes, e.classes);
    EXPECT_EQ(back.format.separator, ';');
    EXPECT_TRUE(back.format.decimal_comma);
    EXPECT_EQ(back.missing, e.missing);
}

TEST(Encoding, FileTextAsWritten) {
    data::encoding e = sample_encoding();
    e.columns[1].min = 0.1f;
    e.columns[1].median = 4.5f;
    e.columns[1].missing_input = true;
    e.columns[2].categories = {"red", "", "green"};
    e.columns[2].missing_category = 1;
    e.columns[3].median = 7.0f;
    e.format.separator = '\t';
    e.missing = {"", "NA"};
    std::string path = temp_path("t.encoding");
    std::string text = saved_text(e, path);
    std::remove(path.c_str());
    EXPECT_EQ(text,
              "qvr-encoding 2\n"
              "separator \"\\t\"\n"
              "missing \"\" \"NA\"\n"
              "ignored \"id\"\n"
              "numeric \"length\" 0.100000001 6 4.5 missing\n"
              "categorical \"colour\" \"red\" missing \"green\"\n"
              "numeric \"flat\" 7 7 7\n"
              "target \"kind\"\n"
              "class \"a\"\n"
              "class \"b\"\n"
              "class \"c\"\n");
}

// A file of the first version: a comma, decimal points, no missing values, no median.
TEST(Encoding, FirstVersionFilesStillRead) {
    std::string path = temp_path("v1.encoding");
    write_file(path, "qvr-encoding 1\nnumeric \"x\" 1 3\ncategorical \"c\" \"missing\" \"b\"\ntarget \"t\"\n"
                     "class \"a\"\nclass \"b\"\n");
    data::encoding e = data::encoding::load(path);
    std::remove(path.c_str());
    EXPECT_EQ(e.format.separator, ',');
    EXPECT_FALSE(e.format.decimal_comma);
    EXPECT_TRUE(e.missing.empty());
    ASSERT_EQ(e.n_inputs(), 3u);
    EXPECT_FALSE(e.columns[0].missing_input);
    EXPECT_EQ(e.columns[1].missing_category, -1);
    data::csv_record row;
    row.fields = {"2", "missing", "a"};
    std::vector<float> in(3);
    e.encode_inputs(row, "f.csv", in.data());
    EXPECT_EQ(in, (std::vector<float>{0.5f, 1.0f, 0.0f}));
}

TEST(Encoding, BadFilesNameTheirLine) {
    const std::string head = "qvr-encoding 1\ntarget \"t\"\n";
    const std::string head2 = "qvr-encoding 2\ntarget \"t\"\n";
    const std::string classes = "class \"a\"\nclass \"b\"\n";
    struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", ": empty file"},
        {"qvr-encoding 3\n", ":1: not an encoding file (no 'qvr-encoding 2' or 'qvr-encoding 1')"},
        {head + "numeric \"x\" 1 2 1.5\n" + classes, ":3: more words than the line takes"},
        {head2 + "numeric \"x\" 1 2\n" + classes, ":3: a word expected"},
        {head2 + "numeric \"x\" 1 2 1 absent\n" + classes, ":3: 'missing' or the end of the line expected"},
        {head2 + "categorical \"x\" missing \"a\" missing\n" + classes, ":3: 'missing' named twice"},
        {head2 + "categorical \"x\" other\n" + classes, ":3: a quoted text or 'missing' expected"},
        {"qvr-encoding 2\nseparator \",,\"\n", ":2: the separator is none of \",\" \";\" \"\\t\" \"|\" \" \""},
        {"qvr-encoding 2\nmissing \"\"\nseparator \";\"\n",
         ":3: 'separator' out of place (separator, decimal-comma and missing come first, in this order)"},
        {head2 + "missing \"\"\n" + classes, ":3: 'missing' is none of numeric, categorical, target, ignored, class"},
        {head + "separator \";\"\n" + classes, ":3: 'separator' is none of numeric, categorical, target, ignored, class"},
        {head2 + "target \"u\" 1 2 1.5\n" + classes, ":5: there must be one target column"},
        {head + "target \"u\" 1 2 1.5\n" + classes, ":3: more words than the line takes"},  // none in version 1
        {"qvr-encoding 2\ntarget \"t\" 1 2 1.5\n" + classes, ":4: a regression has no classes"},
        {"qvr-encoding 2\ntarget \"t\" 2 1 1.5\n", ":2: the minimum is above the maximum"},
        {"qvr-encoding 2\ntarget \"t\" 1 2\n", ":2: a word expected"},
        {head + "numeric \"x\" 1\n" + classes, ":3: a word expected"},
        {head + "numeric \"x\" 2 1\n" + classes, ":3: the minimum is above the maximum"},
        {head + "numeric \"x\" 1 nan\n" + classes, ":3: 'nan' is not a number"},
        {head + "categorical \"x\" \"a\" \"a\"\n" + classes, ":3: a category named twice"},
        {head + "ignored \"x\" \"y\"\n" + classes, ":3: more words than the line takes"},
        {head + "ignored \"x\n" + classes, ":3: a quoted text is not closed"},
        {head + "ignored \"\\q\"\n" + classes, ":3: unknown escape \\q"},
        {head + "ignored \"\\x4\"\n" + classes, ":3: \\x needs two hexadecimal digits"},
        {head + "weird \"x\"\n" + classes, ":3: 'weird' is none of numeric, categorical, target, ignored, class"},
        {head + classes + "ignored \"x\"\n", ":5: a column after the classes"},
        {head + "class \"a\"\nclass \"a\"\n", ":4: a class named twice"},
        {head + "class \"a\"\n", ":3: there must be two classes at least"},
        {"qvr-encoding 1\nignored \"x\"\n" + classes, ":4: there must be one target column"},
    };
    for (const auto& c : cases) {
        std::string path = temp_path("bad.encoding");
        write_file(path, c.text);
        try {
            data::encoding::load(path);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const data::bad_data& e) {
            EXPECT_EQ(std::string(e.what()), path + c.message);
        }
        std::remove(path.c_str());
    }
}

// A regression's target, from the range [2, 10] into [0.125, 0.875], worked out by
// hand with values exact in float; beyond the range the line goes on. The file keeps
// the range and the mean and says version 2.
TEST(Encoding, RegressionTargetScaledAndBack) {
    data::encoding e;
    e.columns = {{data::COLUMN_NUMERIC, "x", 0, 1, {}}, {data::COLUMN_TARGET, "y", 2.0f, 10.0f, {}}};
    e.columns[0].median = 0.5f;
    e.columns[1].mean = 5.5f;
    e.missing.clear();
    e.regression = true;
    EXPECT_EQ(e.n_outputs(), 1u);
    struct {
        float y, out;
    } cases[] = {{2, 0.125f}, {4, 0.3125f}, {10, 0.875f}, {14, 1.25f}, {0, -0.0625f}};
    for (const auto& c : cases) {
        EXPECT_EQ(e.scale_target(c.y), c.out) << c.y;
        EXPECT_EQ(e.unscale_target(c.out), c.y) << c.y;
    }
    data::csv_record row;
    row.line = 3;
    row.fields = {"0.5", "6"};
    float out = 0;
    e.encode_target(row, "d.csv", &out);
    EXPECT_EQ(out, 0.5f);
    row.fields[1] = "six";
    try {
        e.encode_target(row, "d.csv", &out);
        ADD_FAILURE() << "a target that is no number was taken";
    } catch (const data::bad_data& x) {
        EXPECT_EQ(std::string(x.what()), "d.csv:3: column 2 (y): \"six\" is not a number (the target is a regression's)");
    }

    std::string path = temp_path("r.encoding");
    EXPECT_EQ(saved_text(e, path),
              "qvr-encoding 2\nseparator \",\"\nmissing\nnumeric \"x\" 0 1 0.5\ntarget \"y\" 2 10 5.5\n");
    data::encoding back = data::encoding::load(path);
    std::remove(path.c_str());
    EXPECT_TRUE(back.regression);
    EXPECT_EQ(back.columns[1].min, 2.0f);
    EXPECT_EQ(back.columns[1].max, 10.0f);
    EXPECT_EQ(back.columns[1].mean, 5.5f);

    // A range wider than the float range: its middle is still the middle.
    e.columns[1].min = -3e38f;
    e.columns[1].max = 3e38f;
    EXPECT_EQ(e.scale_target(0), 0.5f);
    EXPECT_EQ(e.unscale_target(0.5f), 0.0f);
    EXPECT_EQ(e.unscale_target(0.875f), 3e38f);

    e.columns[1].min = e.columns[1].max = 3;  // one value throughout: the middle, and back to it
    EXPECT_EQ(e.scale_target(3), 0.5f);
    EXPECT_EQ(e.unscale_target(0.7f), 3.0f);
}

}  // namespace

// ---------------------------------------------------------------- the size of an import

namespace {

std::string import_error(const std::string& text, const data::import_options& options) {
    std::string path = temp_path("size.csv");
    write_file(path, text);
    std::string error;
    try {
        data::import_csv(path, options);
    } catch (const data::bad_data& e) {
        error = e.what();
        error.erase(0, path.size());
    }
    std::remove(path.c_str());
    return error;
}

}  // namespace

// Seven inputs (x, and six categories of c) and two classes: the default hidden layer
// is (7 + 1 + 1) / 2 = 4. The loader's limit refuses the network; the suggested
// hidden count is the largest that the same limit takes.
TEST(ImportSize, ANetworkTheLoaderWouldRefuseIsRefusedNamingItsColumns) {
    const std::string text = "x,c,y\n1,a,p\n2,b,q\n3,c,p\n4,d,q\n5,e,p\n6,f,q\n";
    net_c::set_memory_limit(net_c::bytes_for(7, 3, 1, 6));
    data::import_options options;
    options.numbers = data::NUMBERS_MIN_MAX;
    options.test_fraction = 0;
    options.categorical = {"c"};  // each row a category of its own
    std::string error = import_error(text, options);
    const std::string start = ": a 7-4-1 network (inputs, hidden, outputs) with 6 samples does not fit in memory (";
    const std::string columns = "; its inputs come from column 2 (c): 6 categories, column 1 (x): 1 input; "
                                "--ignore c, or give --hidden 3 or fewer, or --ignore columns";
    EXPECT_EQ(error.substr(0, start.size()), start) << error;
    EXPECT_NE(error.find(columns), std::string::npos) << error;
    options.hidden = 3;
    EXPECT_EQ(import_error(text, options), "");
    net_c::set_memory_limit(net_c::bytes_for(7, 1, 1, 6) - 1);
    EXPECT_NE(import_error(text, options).find("; --ignore c, or --ignore columns, or use fewer rows"),
              std::string::npos);
    net_c::set_memory_limit(0);
}

// Where no column makes more than half of the inputs (c: 2 of 5), none is named first.
TEST(ImportSize, NoColumnIsNamedFirstWhereNoneMakesMostInputs) {
    const std::string text = "x,w,v,c,y\n1,1,1,a,p\n2,2,2,b,q\n3,3,3,a,p\n4,4,4,b,q\n5,5,5,a,p\n6,6,6,b,q\n";
    data::import_options options;
    options.numbers = data::NUMBERS_MIN_MAX;
    options.test_fraction = 0;
    options.hidden = 1;
    net_c::set_memory_limit(net_c::bytes_for(5, 1, 1, 6) - 1);
    std::string error = import_error(text, options);
    EXPECT_NE(error.find("; its inputs come from column 4 (c): 2 categories, column 1 (x): 1 input, column 2 (w): "
                         "1 input and 1 more column with 1 input; --ignore columns, or use fewer rows"),
              std::string::npos)
        << error;
    net_c::set_memory_limit(0);
}

// By default a numeric column gives 8 inputs, one a bin: a limit that its min-max input
// (a 1-1-1 network) fits refuses the 8-5-1 network, and fewer bins are among the remedies.
TEST(ImportSize, TheBinsOfTheDefaultFormCountAsInputs) {
    const std::string text = "x,y\n1,p\n2,q\n3,p\n4,q\n5,p\n6,q\n";
    net_c::set_memory_limit(net_c::bytes_for(8, 3, 1, 6));
    data::import_options options;
    options.test_fraction = 0;
    std::string error = import_error(text, options);
    const std::string start = ": a 8-5-1 network (inputs, hidden, outputs) with 6 samples does not fit in memory (";
    const std::string end = "; its inputs come from column 1 (x): 8 inputs; --ignore x, or give fewer --bins, or give "
                            "--hidden 3 or fewer, or --ignore columns";
    EXPECT_EQ(error.substr(0, start.size()), start) << error;
    EXPECT_NE(error.find(end), std::string::npos) << error;
    options.numbers = data::NUMBERS_MIN_MAX;
    EXPECT_EQ(import_error(text, options), "");
    net_c::set_memory_limit(0);
}

// The default bins by the numeric columns and the training rows: 8 each, while the
// inputs stay within 256 and the rows times the inputs within 8,000,000; one at least.
TEST(ImportSize, TheDefaultBinsShrinkOnWideAndOnLongFiles) {
    struct {
        size_t numeric;
        unsigned long rows, bins;
    } cases[] = {
        {1, 100, 8},       {32, 100, 8},    {33, 100, 7},     // 256 / 33 = 7
        {300, 100, 1},     {10, 100000, 8}, {10, 200000, 4},  // 8e6 / 2e5 = 40 inputs
        {10, 700000, 1},   {1, 2000000, 4}, {1, 9000000, 1},  // 8e6 / 7e5 = 11 inputs: 1 each
    };
    for (const auto& c : cases)
        EXPECT_EQ(data::default_intervals(data::NUMBERS_PIECEWISE, c.numeric, c.rows), c.bins)
            << c.numeric << " columns, " << c.rows << " rows";
    EXPECT_EQ(data::default_intervals(data::NUMBERS_QUANTILE, 10, 700000), 100ul);
}

// Date fields: the forms taken and refused, and day counts worked out by hand (1970-01-01
// is day 0 and a Thursday; 2000-03-01 is 30 years of which 7 leap, plus 31 + 29 days).
TEST(DateField, FormsAndDayCounts) {
    struct {
        const char* text;
        bool date;
        float days;
    } cases[] = {
        {"1970-01-01", true, 0.0f},        {"1969-12-31", true, -1.0f},
        {"2000-03-01", true, 11017.0f},    {"2000/03/01", true, 11017.0f},
        {"2000-3-1", true, 11017.0f},      {"1970-01-02T12:00", true, 1.5f},
        {"1970-01-02 06:00:00", true, 1.25f}, {"1970-01-01T00:00:30.75Z", true, 30.0f / 86400.0f},
        {"0000-01-01", true, -719528.0f},  {"9999-12-31", true, 2932896.0f},
        {"2012-02-29", true, 15399.0f},    {"2013-02-29", false, 0},
        {"1900-02-29", false, 0},          {"2012-04-31", false, 0},
        {"2012-13-01", false, 0},          {"2012-00-10", false, 0},
        {"2012-01/01", false, 0},          {"20120101", false, 0},
        {"12-01-01", false, 0},            {"2012-01-01T24:00", false, 0},
        {"2012-01-01T10:60", false, 0},    {"2012-01-01T10", false, 0},
        {"2012-01-01T10:00+02:00", false, 0}, {"2012-01-01x", false, 0},
        {"2012-01-001", false, 0},         {"", false, 0},
    };
    for (const auto& c : cases) {
        float x = -7.0f;
        EXPECT_EQ(data::read_date(c.text, x), c.date) << c.text;
        if (c.date) {
            EXPECT_EQ(x, c.days) << c.text;
        }
    }
}

// The calendar of a day: its day of the year from 0 and its weekday from Monday, and
// the day of a day count clamped to the years 0000 to 9999 whatever the float.
TEST(DateField, CalendarOfADay) {
    struct {
        float x;
        long day;
        int day_of_year, weekday;
        const char* text;
    } cases[] = {
        {0.0f, 0, 0, 3, "1970-01-01"},          {-0.5f, -1, 364, 2, "1969-12-31"},
        {15399.75f, 15399, 59, 2, "2012-02-29"}, {15705.0f, 15705, 365, 0, "2012-12-31"},
        {11016.0f, 11016, 59, 1, "2000-02-29"},  {-719528.0f, -719528, 0, 5, "0000-01-01"},
        {1e30f, 2932896, 364, 4, "9999-12-31"},  {-INFINITY, -719528, 0, 5, "0000-01-01"},
        {NAN, -719528, 0, 5, "0000-01-01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data::day_of(c.x), c.day) << c.text;
        data::calendar_day d = data::calendar_of(data::day_of(c.x));
        EXPECT_EQ(d.day_of_year, c.day_of_year) << c.text;
        EXPECT_EQ(d.weekday, c.weekday) << c.text;
        EXPECT_EQ(data::date_text(c.x), c.text);
    }
}

// Every day of 400 years, the calendar's cycle, against a count from 1 January.
TEST(DateField, CalendarOverACycle) {
    long day = data::days_from_civil(1600, 1, 1);
    for (long year = 1600; year < 2000; year++) {
        bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        for (int d = 0; d < (leap ? 366 : 365); d++, day++) {
            data::calendar_day c = data::calendar_of(day);
            ASSERT_EQ(c.day_of_year, d) << year;
            ASSERT_EQ(c.weekday, static_cast<int>(((day % 7) + 7 + 3) % 7)) << year;
        }
    }
    EXPECT_EQ(day, data::days_from_civil(2000, 1, 1));
}

// A file with the quantile and piecewise forms and a date column reads back to the
// same text, and encodes a row as worked out by hand: q's points 0 2 2 6, so 3 lies in
// the interval from the second 2 (j = 2) to 6, (2 + 1/4) / 3 = 0.75; p's bins
// [0, 1], [1, 1], [1, 5] give 1, 0 (a bin of equal points), (3 - 1) / 4.
// The message that loading a file of `text` at `path` gives.
std::string load_error(const std::string& path, const std::string& text) {
    write_file(path, text);
    std::string message = "no error";
    try {
        data::encoding::load(path);
    } catch (const data::bad_data& e) {
        message = e.what();
    }
    std::remove(path.c_str());
    return message;
}

// The encoding of a file's text, which must save as the same text.
data::encoding read_back(const std::string& text) {
    std::string path = temp_path("forms.encoding");
    write_file(path, text);
    data::encoding e = data::encoding::load(path);
    EXPECT_EQ(saved_text(e, path), text);
    std::remove(path.c_str());
    return e;
}

TEST(Encoding, NumberFormsAndDatesInTheFile) {
    data::encoding e = read_back("qvr-encoding 2\nseparator \",\"\nmissing \"NA\"\n"
                                 "numeric \"q\" 0 6 2 missing quantile 0 2 2 6\n"
                                 "numeric \"p\" 0 5 1 piecewise 0 1 1 5\n"
                                 "date \"d\" 15340 16800 16070.5\n"
                                 "target \"t\"\nclass \"a\"\nclass \"b\"\n");
    ASSERT_EQ(e.n_inputs(), 2u + 3u + 5u);
    data::csv_record row;
    row.fields = {"3", "3", "1970-01-01", "a"};
    std::vector<float> in(e.n_inputs());
    e.encode_inputs(row, "f.csv", in.data());
    // The day 0 before the range scales to 0; 1 January is at angle 0, a Thursday at
    // 2 pi 3 / 7, whose sine and cosine round to these floats.
    EXPECT_EQ(in, (std::vector<float>{0.75f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.433883727f, -0.90096885f}));
    row.fields = {"NA", "-1", "2012-01-01", "a"};  // the median 2: the last of the equal points, 2 / 3
    e.encode_inputs(row, "f.csv", in.data());
    EXPECT_EQ(in[0], 2.0f / 3.0f);
    EXPECT_EQ(in[1], 1.0f);
    EXPECT_EQ(std::vector<float>(in.begin() + 2, in.begin() + 5), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

// The piecewise form's points keep each value once, so that every bin has width; a
// column of one value keeps two equal points, one input as min-max gives it.
TEST(NumberForms, BinPointsMergeEqualOnes) {
    struct {
        std::vector<float> points, bins;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 1, 1, 1}, {0, 1}},
        {{0, 0, 0, 1, 1, 1, 1, 2, 2}, {0, 1, 2}},
        {{1, 2, 3, 5}, {1, 2, 3, 5}},
        {{-1, 2, 2, 2, 5, 5}, {-1, 2, 5}},
        {{7, 7, 7}, {7, 7}},
        {{0, 0}, {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(data::bin_points(c.points), c.bins) << c.points.size();
}

TEST(Encoding, BadFormsNameTheirLine) {
    const std::string head = "qvr-encoding 2\ntarget \"t\"\n", classes = "class \"a\"\nclass \"b\"\n";
    struct {
        std::string line;
        const char* message;
    } cases[] = {
        {"numeric \"x\" 0 1 0 quantile 0", ":3: two points at least after 'quantile'"},
        {"numeric \"x\" 0 1 0 piecewise", ":3: two points at least after 'piecewise'"},
        {"numeric \"x\" 0 1 0 piecewise 0 2 1", ":3: a point below the one before"},
        {"numeric \"x\" 0 1 0 quantile 0 nan", ":3: 'nan' is not a number"},
        {"numeric \"x\" 0 1 0 quantile 0 1 missing", ":3: 'missing' is not a number"},
        {"numeric \"x\" 0 1 0 bins 0 1", ":3: 'missing' or the end of the line expected"},
        {"date \"x\" 0 1 0 quantile 0 1", ":3: 'missing' or the end of the line expected"},
        {"categorical \"x\" rare \"a\" rare", ":3: 'rare' named twice"},
    };
    std::string path = temp_path("bad-forms.encoding");
    for (const auto& c : cases) EXPECT_EQ(load_error(path, head + c.line + "\n" + classes), path + c.message);
}

// The place of rare categories in the file: read back to the same text; a category
// never listed takes it, a missing value the category of missing values.
TEST(Encoding, RareCategoriesInTheFile) {
    data::encoding e = read_back("qvr-encoding 2\nseparator \",\"\nmissing \"NA\"\n"
                                 "categorical \"c\" \"a\" rare missing \"b\"\n"
                                 "target \"t\"\nclass \"a\"\nclass \"b\"\n");
    struct {
        const char* field;
        std::vector<float> inputs;
    } cases[] = {
        {"a", {1, 0, 0, 0}}, {"b", {0, 0, 0, 1}}, {"zz", {0, 1, 0, 0}}, {"NA", {0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        data::csv_record row;
        row.fields = {c.field, "a"};
        std::vector<float> in(4, -1.0f);
        e.encode_inputs(row, "f.csv", in.data());
        EXPECT_EQ(in, c.inputs) << c.field;
    }
}
