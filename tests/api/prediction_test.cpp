// The C library's prediction calls: the encoding handle read beside a network or
// from a path, with its failures; raw rows, as text and as floats, into inputs
// worked out by hand, and through a model into the class or the number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core_support.h"
#include "qvr.h"

namespace {

// Five columns: a numeric one with the input saying "was missing" (2 inputs), a
// categorical one of two named categories, the missing one and the rare one (4), a
// date (1 + 4 calendar inputs), an ignored one and the target of three classes.
const char THREE_CLASSES[] =
    "qvr-encoding 2\n"
    "separator \",\"\n"
    "missing \"\" \"?\"\n"
    "numeric \"x\" 0 10 5 missing\n"
    "categorical \"color\" \"red\" \"blue\" missing rare\n"
    "date \"day\" 0 100 50\n"
    "ignored \"id\"\n"
    "target \"kind\"\n"
    "class \"a\"\n"
    "class \"b b\"\n"
    "class \"c\"\n";

// Owns one encoding handle and the scratch directory its files go to. The destructor also runs
// after a refused load, when the handle is null, so the free call has to take null. A load
// overwrites the handle without freeing it first, so one object serves for one successful load.
struct encoding_file {
    scratch_dir dir;
    qvr_encoding* encoding = nullptr;
    ~encoding_file() { qvr_encoding_free(encoding); }
    // Hands back the library's code instead of asserting on it, so tests of refused files can use
    // it as well as those that need the encoding. The name matters to the caller: it shows up in
    // error messages and decides which network the file lies beside.
    int load(const char* name, const std::string& text) {
        write_text(dir / name, text);
        return qvr_encoding_load((dir / name).c_str(), &encoding);
    }
};

TEST(c_api_encoding, tells_its_columns_sizes_and_classes) {
    encoding_file f;
    ASSERT_EQ(f.load("iris.encoding", THREE_CLASSES), QVR_OK) << qvr_error_message(nullptr);
    unsigned long columns = 0, inputs = 0, outputs = 0, classes = 0;
    // The column count takes in the ignored column and the target, while the input count leaves
    // both out: 2 for the numeric, 4 for the categorical and 5 for the date make 11.
    ASSERT_EQ(qvr_encoding_sizes(f.encoding, &columns, &inputs, &outputs, &classes), QVR_OK);
    EXPECT_EQ(columns, 5u);
    EXPECT_EQ(inputs, 2u + 4u + 5u);
    EXPECT_EQ(outputs, 3u);
    EXPECT_EQ(classes, 3u);
    EXPECT_EQ(qvr_encoding_is_regression(f.encoding), 0);
    EXPECT_STREQ(qvr_encoding_class(f.encoding, 1), "b b");
    // The three classes have the places 0 to 2, so 3 is the first place beyond them, which is
    // answered with null and not with an error code.
    EXPECT_EQ(qvr_encoding_class(f.encoding, 3), nullptr);
    const char* const names[] = {"x", "color", "day", "id", "kind"};
    const int kinds[] = {QVR_COLUMN_NUMERIC, QVR_COLUMN_CATEGORICAL, QVR_COLUMN_DATE, QVR_COLUMN_IGNORED,
                         QVR_COLUMN_TARGET};
    for (unsigned long k = 0; k < 5; k++) {
        // Set to a value that the test expects of no column, so a call that left the kind
        // unwritten would fail the comparison.
        int kind = -1;
        EXPECT_STREQ(qvr_encoding_column(f.encoding, k, &kind), names[k]);
        EXPECT_EQ(kind, kinds[k]) << names[k];
    }
    // Place 5 is one past the last column. The null kind pointer shows that a caller who wants the
    // name alone may leave the kind out.
    EXPECT_EQ(qvr_encoding_column(f.encoding, 5, nullptr), nullptr);
}

TEST(c_api_encoding, a_regression_has_one_output_and_no_classes) {
    encoding_file f;
    // A target line with numbers and no class lines after it makes a regression. The numbers are
    // the minimum -3, the maximum 5 and the mean 1 of the target.
    ASSERT_EQ(f.load("r.encoding", "qvr-encoding 2\nnumeric \"x\" 0 1 0.5\ntarget \"y\" -3 5 1\n"), QVR_OK)
        << qvr_error_message(nullptr);
    // The class count starts at 9 because 0 is the answer expected: starting from 0, the test
    // could not tell a written count from an untouched one.
    unsigned long outputs = 0, classes = 9;
    ASSERT_EQ(qvr_encoding_sizes(f.encoding, nullptr, nullptr, &outputs, &classes), QVR_OK);
    EXPECT_EQ(outputs, 1u);
    EXPECT_EQ(classes, 0u);
    EXPECT_EQ(qvr_encoding_is_regression(f.encoding), 1);
}

TEST(c_api_encoding, is_read_beside_the_network_by_its_base_name) {
    encoding_file f;
    write_text(f.dir / "iris.encoding", THREE_CLASSES);
    std::string net = f.dir / "iris.net";
    // Takes the path of the network, not of the encoding. The network file itself is never written
    // here, so the call has to work from the name alone.
    ASSERT_EQ(qvr_encoding_beside(net.c_str(), &f.encoding), QVR_OK) << qvr_error_message(nullptr);
    char path[256];
    // The result is the length of the whole path without its closing null, so a caller can compare
    // it with the buffer size to learn whether the path fitted.
    EXPECT_EQ(qvr_encoding_path_beside(net.c_str(), path, sizeof path), (f.dir / "iris.encoding").size());
    EXPECT_EQ(path, f.dir / "iris.encoding");
    struct {
        const char *net, *beside;
    } const cases[] = {{"a/b.net", "a/b.encoding"}, {"a.b/c", "a.b/c.encoding"}, {"a/.net", "a/.net.encoding"}};
    // The ending is replaced just when it is .net after a base name. The dot in "a.b/c" belongs to
    // the directory and is left alone, and in "a/.net" nothing would remain before the ending, so
    // .encoding is appended to the full name.
    for (const auto& c : cases) {
        EXPECT_EQ(qvr_encoding_path_beside(c.net, path, sizeof path), std::string(c.beside).size());
        EXPECT_STREQ(path, c.beside);
    }
    // The 12 is the length of "a/b.encoding". A buffer of 4 takes three characters and the closing
    // null, which leaves "a/b".
    EXPECT_EQ(qvr_encoding_path_beside("a/b.net", path, 4), 12u);  // cut short, as snprintf
    EXPECT_STREQ(path, "a/b");
}

TEST(c_api_encoding, failures_name_the_file_and_its_line) {
    encoding_file f;
    std::string missing = f.dir / "none.encoding";
    // The address of errno serves as a non-null value that is never read through. Starting from
    // null, the later check could not show that the failing call wrote the pointer.
    qvr_encoding* e = reinterpret_cast<qvr_encoding*>(&errno);  // set to null on failure
    EXPECT_EQ(qvr_encoding_load(missing.c_str(), &e), QVR_ERR_SYSTEM);
    // Read directly after the load, since a later call into the system could set errno anew.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(qvr_error_message(nullptr),
              "the file could not be opened, read or written: " + missing + ": cannot be read: No such file or directory");
    EXPECT_EQ(f.load("bad.encoding", "qvr-encoding 2\nnumeric \"x\" 0 1 0.5\nnumeric \"y\" 3 1 2\ntarget \"t\"\n"),
              QVR_ERR_ENCODING);
    EXPECT_EQ(qvr_error_message(nullptr), "the file is not an encoding file, or not the network's: " +
                                              (f.dir / "bad.encoding") + ":3: the minimum is above the maximum");
    EXPECT_EQ(f.load("net.encoding", "Input: 2\n"), QVR_ERR_ENCODING);
    EXPECT_NE(std::string(qvr_error_message(nullptr)).find("net.encoding:1: not an encoding file"), std::string::npos)
        << qvr_error_message(nullptr);
    EXPECT_EQ(qvr_encoding_load(nullptr, &e), QVR_ERR_NULL);
    EXPECT_EQ(qvr_encoding_load(missing.c_str(), nullptr), QVR_ERR_NULL);
    EXPECT_EQ(qvr_encoding_sizes(nullptr, nullptr, nullptr, nullptr, nullptr), QVR_ERR_NULL);
    // This call returns the answer itself and has no room for an error code, so a null handle
    // gives the same 0 as an encoding with classes.
    EXPECT_EQ(qvr_encoding_is_regression(nullptr), 0);
}

// ---------------------------------------------------------------- raw rows

const float NaN = std::numeric_limits<float>::quiet_NaN();
const double PI = 3.14159265358979323846;

// The inputs of THREE_CLASSES for x, the category's place, and the day count d of
// weekday w (0 on Monday; 1970-01-01 was a Thursday) and day of the year d: x and d
// scaled by hand, the calendar's circle positions in double.
std::vector<float> three_class_inputs(float x, bool x_missing, int category, int d, int w) {
    // The order is that of the columns: x at 0, its missing flag at 1, the four category places at
    // 2 to 5, the scaled day at 6. A negative category would leave all four places at 0. The
    // calendar inputs are appended after these seven.
    std::vector<float> in = {x, x_missing ? 1.0f : 0.0f, 0, 0, 0, 0, d / 100.0f};
    if (category >= 0) in[2 + category] = 1;
    // Each turn gives its sine, then its cosine: first the year, then the week. Day 10, a Sunday,
    // turns by 2 PI * 10 / 365.25 and 2 PI * 6 / 7. One d serves as day count and as day of the
    // year, which holds just for dates in 1970, where both start at 0 on January 1.
    for (double turn : {2 * PI * d / 365.25, 2 * PI * w / 7})
        in.insert(in.end(), {static_cast<float>(std::sin(turn)), static_cast<float>(std::cos(turn))});
    return in;
}

// Compares the first seven inputs exactly, as they come from plain scaling or are 0 and 1. The
// four calendar inputs pass through sine and cosine, whose last bits may differ with the way they
// are computed, so they get the few units of tolerance of EXPECT_FLOAT_EQ.
void expect_inputs(const std::vector<float>& got, const std::vector<float>& wanted, const std::string& row) {
    // Keeps the loop within both vectors. A failed assertion leaves this helper but not the test
    // that called it, which goes on with its next row.
    ASSERT_EQ(got.size(), wanted.size());
    for (size_t k = 0; k < got.size(); k++)
        if (k < 7) EXPECT_EQ(got[k], wanted[k]) << row << ", input " << k;
        else EXPECT_FLOAT_EQ(got[k], wanted[k]) << row << ", input " << k;
}

TEST(c_api_rows, text_fields_and_floats_give_the_inputs_of_the_import) {
    encoding_file f;
    ASSERT_EQ(f.load("t.encoding", THREE_CLASSES), QVR_OK);
    // Three features are x, color and day. The ignored column and the target do not count, which
    // is why a row of values has three floats where a row of text has five fields.
    EXPECT_EQ(qvr_encoding_feature_count(f.encoding), 3u);
    int place = -1;
    // The categories of column 1 are numbered in the file's order: red 0, blue 1, missing 2, rare
    // 3. The same numbers are what a row of floats passes for the color.
    EXPECT_STREQ(qvr_encoding_category(f.encoding, 1, 1, &place), "blue");
    EXPECT_EQ(place, QVR_CATEGORY_NAMED);
    EXPECT_STREQ(qvr_encoding_category(f.encoding, 1, 3, &place), "");
    EXPECT_EQ(place, QVR_CATEGORY_RARE);
    EXPECT_EQ(qvr_encoding_category(f.encoding, 0, 0, nullptr), nullptr);  // numeric
    // Each row holds the same sample twice, as text and as floats, with one expected result. As
    // floats, a date is its day count from 1970-01-01, a category its place, and NaN a missing
    // value. The 7 lies beyond the four places and so lands on the rare one, like the text
    // "green".
    struct {
        const char* fields[5];
        float values[3];
        std::vector<float> inputs;
    } const rows[] = {
        // 1970-01-11, day 10, a Sunday
        {{"2.5", "blue", "1970-01-11", "id 1", "a"}, {2.5f, 1, 10}, three_class_inputs(0.25f, false, 1, 10, 6)},
        // missing: the median 5 and the flag; an unseen category: the rare one; no
        // date: the median, day 50 (a Friday); the target and the ignored field unread
        {{"?", "green", "", nullptr, nullptr}, {NaN, 7, NaN}, three_class_inputs(0.5f, true, 3, 50, 4)},
        // a value beyond the training range is clamped; a missing category is its own
        {{"12", "", "1970-02-20T00:00", "", "zzz"}, {12, NaN, 50}, three_class_inputs(1, false, 2, 50, 4)},
        // a category given as no whole place is an unseen one
        {{"0", "red", "1970-01-11", "", ""}, {0, 1.5f, 10}, three_class_inputs(0, false, 3, 10, 6)},
    };
    for (size_t r = 0; r < sizeof rows / sizeof rows[0]; r++) {
        // Filled with -1, which none of the expected inputs is, so an input that the call skipped
        // would show up.
        std::vector<float> in(11, -1);
        // Row 3 is tried as floats alone: its category 1.5 has no counterpart in text, and its
        // field "red" would give place 0 where the expected inputs have the rare place 3.
        if (r != 3) {
            ASSERT_EQ(qvr_encode_fields(f.encoding, 5, rows[r].fields, nullptr, 1, in.data()), QVR_OK)
                << qvr_error_message(nullptr);
            expect_inputs(in, rows[r].inputs, "fields of row " + std::to_string(r));
        }
        ASSERT_EQ(qvr_encode_values(f.encoding, rows[r].values, in.data()), QVR_OK);
        expect_inputs(in, rows[r].inputs, "values of row " + std::to_string(r));
    }
}

TEST(c_api_rows, a_field_that_its_column_refuses_is_named) {
    encoding_file f;
    ASSERT_EQ(f.load("t.encoding", THREE_CLASSES), QVR_OK);
    std::vector<float> in(11);
    // The count is passed on its own because the array has five entries in every case, while the
    // last case offers 4 of them. A null source makes the message begin with "row".
    struct {
        const char* fields[5];
        unsigned long count;
        const char* source;
        const char* message;
    } const cases[] = {
        {{"abc", "red", "", "", ""}, 5, nullptr, "row:3: column 1 (x): 'abc' is not a number"},
        {{"1e39", "red", "", "", ""}, 5, "new.csv", "new.csv:3: column 1 (x): 1e39 is beyond the float range"},
        {{"1", "red", "31/01/1970", "", ""}, 5, "new.csv",
         "new.csv:3: column 3 (day): \"31/01/1970\" is not a date (as 2012-01-31 or 2012-01-31T10:00)"},
        {{"1", " ", "", "", ""}, 4, nullptr, "row:3: 4 fields where the header has 5 (separated by ',')"},
    };
    for (const auto& c : cases) {
        // The 3 is the line number that the caller supplies for the messages. The library sees
        // single rows and cannot count lines itself. Columns in the messages count from 1, unlike
        // the places that the other calls take.
        EXPECT_EQ(qvr_encode_fields(f.encoding, c.count, c.fields, c.source, 3, in.data()), QVR_ERR_ROW) << c.message;
        // The detail is the part that names place and cause. The message puts the general text of
        // the error code before it, so a program can show either.
        EXPECT_STREQ(qvr_error_detail(nullptr), c.message);
        EXPECT_EQ(std::string(qvr_error_message(nullptr)), std::string("a field does not fit its column: ") + c.message);
    }
    const char* target_b[5] = {"1", "red", "", "", "b b"};
    float out[3] = {-1, -1, -1};
    // With three classes the target becomes three outputs, 1 at the place of the class and 0
    // elsewhere: "b b" is class 1 and gives 0, 1, 0.
    ASSERT_EQ(qvr_encode_target(f.encoding, 5, target_b, nullptr, 1, out), QVR_OK);
    EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>({0, 1, 0}));
    // "b" is the beginning of the class "b b", and is refused all the same: a class has to match
    // as a whole. No rare place catches unknown text here, as it does for a categorical feature.
    const char* target_none[5] = {"1", "red", "", "", "b"};
    EXPECT_EQ(qvr_encode_target(f.encoding, 5, target_none, "new.csv", 4, out), QVR_ERR_ROW);
    EXPECT_STREQ(qvr_error_detail(nullptr), "new.csv:4: column 5 (kind): \"b\" is not one of the classes");
    // Null means that no field was given, which is different from the empty text of a missing
    // value. It is accepted for the ignored column and the target, as they are not read, but not
    // for x. The detail counts the field from 1.
    const char* no_x[5] = {nullptr, "red", "", "", ""};
    EXPECT_EQ(qvr_encode_fields(f.encoding, 5, no_x, nullptr, 1, in.data()), QVR_ERR_NULL);
    EXPECT_STREQ(qvr_error_detail(nullptr), "field 1");
}

// A network of the encoding's sizes saved beside it, as qvr-train leaves one.
struct model_files : encoding_file {
    qvr_net* net = nullptr;
    qvr_model* model = nullptr;
    // The encoding is written as m.encoding and the network as m.net so that the null path further
    // down finds the one beside the other. Failures are noted with EXPECT, since googletest's
    // fatal assertions cannot be used in a constructor. A test therefore checks that the model is
    // not null before it uses it.
    model_files(const char* encoding_text, unsigned long inputs, unsigned long outputs) {
        EXPECT_EQ(load("m.encoding", encoding_text), QVR_OK) << qvr_error_message(nullptr);
        EXPECT_EQ(qvr_create(inputs, 3, outputs, &net), QVR_OK);
        EXPECT_EQ(qvr_save(net, (dir / "m.net").c_str()), QVR_OK);
        EXPECT_EQ(qvr_model_load((dir / "m.net").c_str(), &model), QVR_OK) << qvr_error_message(nullptr);
        EXPECT_EQ(qvr_model_read_encoding(model, nullptr), QVR_OK) << qvr_error_message(nullptr);
    }
    // Frees what this struct added. The destructor of the base runs afterwards and frees the
    // encoding, then the scratch directory goes.
    ~model_files() {
        qvr_model_free(model);
        qvr_free(net);
    }
};

TEST(c_api_rows, a_model_gives_the_class_of_the_largest_output) {
    // The sizes have to be those of the encoding, 11 inputs and 3 outputs, or the model would
    // refuse to take it.
    model_files m(THREE_CLASSES, 11, 3);
    ASSERT_NE(m.model, nullptr);
    EXPECT_NE(qvr_model_encoding(m.model), nullptr);
    const char* fields[5] = {"2.5", "blue", "1970-01-11", "", ""};
    std::vector<float> in(11), out(3);
    // Works out the expected answer by the separate steps, encoding the fields and running the
    // network, so that the single call of the model can be compared with them bit for bit.
    ASSERT_EQ(qvr_encode_fields(m.encoding, 5, fields, nullptr, 1, in.data()), QVR_OK);
    ASSERT_EQ(qvr_run(m.net, in.data(), out.data()), QVR_OK);
    // The comparison is strict, so of equal outputs the first one wins.
    long largest = 0;
    for (long k = 1; k < 3; k++)
        if (out[k] > out[largest]) largest = k;
    qvr_prediction p;
    std::vector<float> given(3);
    ASSERT_EQ(qvr_model_predict_fields(m.model, 5, fields, nullptr, 1, given.data(), &p), QVR_OK);
    EXPECT_EQ(given, out);
    EXPECT_EQ(p.class_index, largest);
    EXPECT_STREQ(p.class_name, qvr_encoding_class(m.encoding, largest));
    // A classification has no number to give, so the value is NaN. A regression does the reverse
    // and leaves the class at -1 with a null name.
    EXPECT_TRUE(std::isnan(p.value));
    const float values[3] = {2.5f, 1, 10};
    qvr_prediction q;
    ASSERT_EQ(qvr_model_predict_values(m.model, values, nullptr, &q), QVR_OK);
    EXPECT_EQ(q.class_index, largest);
    qvr_prediction r;
    ASSERT_EQ(qvr_read_outputs(m.encoding, out.data(), &r), QVR_OK);
    EXPECT_EQ(r.class_index, largest);
    float probabilities[3];
    ASSERT_EQ(qvr_class_probabilities(m.encoding, out.data(), probabilities), QVR_OK);
    // Added from the first output on, in float, because the probabilities are compared exactly and
    // another order or width could change the last bit.
    float sum = out[0] + out[1] + out[2];
    for (int k = 0; k < 3; k++) EXPECT_EQ(probabilities[k], out[k] / sum);
}

TEST(c_api_rows, two_classes_read_one_output_from_one_half_up) {
    encoding_file f;
    ASSERT_EQ(f.load("two.encoding", "qvr-encoding 2\nnumeric \"x\" 0 1 0.5\ntarget \"t\"\nclass \"no\"\nclass \"yes\"\n"),
              QVR_OK);
    struct {
        float output;
        long class_index;
    } const cases[] = {{0.5f, 1}, {std::nextafter(0.5f, 0.0f), 0}, {0.9f, 1}, {NaN, 0}};
    // One half itself belongs to class 1, and the nearest float below it to class 0. NaN is not at
    // or above one half, so it falls to class 0 too.
    for (const auto& c : cases) {
        qvr_prediction p;
        ASSERT_EQ(qvr_read_outputs(f.encoding, &c.output, &p), QVR_OK);
        EXPECT_EQ(p.class_index, c.class_index) << c.output;
        EXPECT_STREQ(p.class_name, c.class_index == 1 ? "yes" : "no");
    }
    float probabilities[2];
    const float output = 0.75f;
    // The one output stands for class 1, and class 0 gets the rest: 0.75 gives 0.25 and 0.75.
    // These numbers are exact in binary, so equality can be asked for.
    ASSERT_EQ(qvr_class_probabilities(f.encoding, &output, probabilities), QVR_OK);
    EXPECT_EQ(probabilities[0], 0.25f);
    EXPECT_EQ(probabilities[1], 0.75f);
}

TEST(c_api_rows, a_regression_answers_in_the_targets_units) {
    model_files m("qvr-encoding 2\nnumeric \"x\" 0 1 0.5\ntarget \"y\" -3 5 1\n", 1, 1);
    ASSERT_NE(m.model, nullptr);
    const char* fields[2] = {"0.25", nullptr};
    float in = 0, out = 0;
    ASSERT_EQ(qvr_encode_fields(m.encoding, 2, fields, nullptr, 1, &in), QVR_OK);
    EXPECT_EQ(in, 0.25f);
    ASSERT_EQ(qvr_run(m.net, &in, &out), QVR_OK);
    qvr_prediction p;
    // The outputs may be null when just the prediction is wanted. As an example of the way back,
    // an output of 0.5 gives (0.5 - 0.125) / 0.75 = 0.5, times 4 is 2, minus 1.5 is 0.5, and
    // doubled is 1, the middle of [-3, 5].
    ASSERT_EQ(qvr_model_predict_fields(m.model, 2, fields, nullptr, 1, nullptr, &p), QVR_OK);
    // From [0.125, 0.875] back to [-3, 5], through halves: (-1.5 + (out - 0.125) / 0.75 * 4) * 2.
    EXPECT_EQ(p.value, (-1.5f + (out - 0.125f) / 0.75f * 4.0f) * 2.0f);
    EXPECT_EQ(p.class_index, -1);
    EXPECT_EQ(p.class_name, nullptr);
    const char* target[2] = {"", "1"};
    ASSERT_EQ(qvr_encode_target(m.encoding, 2, target, nullptr, 1, &out), QVR_OK);
    // The value 1 lies 4 above the minimum in a range of 8, so it becomes 0.125 + 0.375 = 0.5.
    EXPECT_EQ(out, 0.125f + 0.75f * (4.0f / 8.0f));  // 1 of [-3, 5]
    float probabilities[2];
    // A regression has no classes to share the output among, so the call is refused by its code.
    EXPECT_EQ(qvr_class_probabilities(m.encoding, &out, probabilities), QVR_ERR_ENCODING);
}

TEST(c_api_rows, a_model_refuses_an_encoding_of_other_sizes_and_rows_without_one) {
    model_files m(THREE_CLASSES, 11, 3);
    qvr_model* other = reinterpret_cast<qvr_model*>(&errno);
    write_text(m.dir / "r.encoding", "qvr-encoding 2\nnumeric \"x\" 0 1 0.5\ntarget \"y\" -3 5 1\n");
    std::string net = m.dir / "m.net", encoding = m.dir / "r.encoding";
    EXPECT_EQ(qvr_model_read_encoding(m.model, encoding.c_str()), QVR_ERR_ENCODING);
    EXPECT_EQ(qvr_error_detail(nullptr), encoding + ": 1 inputs and 1 outputs, but " + net + " has 11 and 3");
    // A refused encoding does not cost the model the one it read before.
    EXPECT_NE(qvr_model_encoding(m.model), nullptr);  // the one it had
    std::string bare = m.dir / "bare.net";
    ASSERT_EQ(qvr_save(m.net, bare.c_str()), QVR_OK);
    ASSERT_EQ(qvr_model_load(bare.c_str(), &other), QVR_OK);
    // With a null path, no file beside the network is no error: the model simply stays without an
    // encoding. A path that the caller names has to exist, as the call with none.encoding shows.
    ASSERT_EQ(qvr_model_read_encoding(other, nullptr), QVR_OK);
    EXPECT_EQ(qvr_model_encoding(other), nullptr);
    EXPECT_EQ(qvr_model_read_encoding(other, (m.dir / "none.encoding").c_str()), QVR_ERR_SYSTEM);
    EXPECT_EQ(qvr_error_detail(nullptr), (m.dir / "none.encoding") + ": cannot be read: No such file or directory");
    qvr_prediction p;
    const float values[3] = {1, 1, 1};
    // Raw values need an encoding to become inputs, so a model without one refuses them.
    EXPECT_EQ(qvr_model_predict_values(other, values, nullptr, &p), QVR_ERR_ENCODING);
    // The variable keeps its old address after this, so the null found after the next load must
    // have been written by that failing load. It also means that nothing is left to free at the
    // end.
    qvr_model_free(other);
    std::string none = m.dir / "none.net";
    EXPECT_EQ(qvr_model_load(none.c_str(), &other), QVR_ERR_SYSTEM);
    EXPECT_EQ(other, nullptr);
    write_text(m.dir / "junk.net", "junk\n");
    EXPECT_EQ(qvr_model_load((m.dir / "junk.net").c_str(), &other), QVR_ERR_FORMAT);
}

// ---------------------------------------------------------------- columns by the header

struct columns_of {
    // Freed at the end of each turn of the loops below, including turns where the header was
    // refused and this is still null.
    qvr_columns* columns = nullptr;
    ~columns_of() { qvr_columns_free(columns); }
};

// The fields that a row gives each of THREE_CLASSES's columns, "|" between them.
std::string arranged_text(qvr_columns* columns, const std::vector<const char*>& row) {
    // Starts as null pointers. After a success each of the five has to be text, as a string is
    // built from each: a column that the row lacks is given as empty text, not as null.
    const char* arranged[5] = {};
    int code = qvr_columns_arrange(columns, row.size(), row.data(), "new.csv", 2, arranged);
    // Returning the detail in place of the fields lets a table of cases state a refused row and an
    // arranged one in the same way.
    if (code != QVR_OK) return qvr_error_detail(nullptr);
    std::string text = arranged[0];
    for (int k = 1; k < 5; k++) text += std::string("|") + arranged[k];
    return text;
}

TEST(c_api_columns, a_header_of_another_program_maps_its_fields_to_the_columns) {
    encoding_file f;
    ASSERT_EQ(f.load("t.encoding", THREE_CLASSES), QVR_OK);
    struct {
        std::vector<const char*> header, first, second;
        std::string first_wanted, second_wanted;
    } const cases[] = {
        // R's write.csv: row names under an empty name
        {{"", "x", "color", "day", "id", "kind"}, {"1", "2", "red", "", "p", "a"}, {"2", "3", "blue", "?", "q", "c"},
         "2|red||p|a", "3|blue|?|q|c"},
        // pandas, without the target and the ignored column
        {{"x", "color", "day"}, {"2", "red", "1970-01-01"}, {"3", "blue", ""}, "2|red|1970-01-01||", "3|blue|||"},
        // R's write.table: the header one name short of the rows
        {{"x", "color", "day", "kind"}, {"r1", "2", "red", "", "a"}, {"r2", "3", "blue", "", "b b"}, "2|red|||a",
         "3|blue|||b b"},
        // then a row of another length is refused
        {{"x", "color", "day"}, {"2", "red", ""}, {"2", "red"}, "2|red|||",
         "new.csv:2: 2 fields where the header has 3 (separated by ',')"},
    };
    for (const auto& c : cases) {
        columns_of m;
        // The last 1 allows a header without the target, which the case with three names needs.
        // The ignored column may be absent with no such permission.
        ASSERT_EQ(qvr_columns_of_header(f.encoding, c.header.size(), c.header.data(), "new.csv", 1, 1, &m.columns),
                  QVR_OK)
            << qvr_error_message(nullptr);
        // Both rows go through the same handle, in this order. With R's write.table, the row r1,
        // 2, red, empty, a has five fields under four names: r1 is dropped and the others move one
        // place, giving 2|red|||a.
        EXPECT_EQ(arranged_text(m.columns, c.first), c.first_wanted);
        EXPECT_EQ(arranged_text(m.columns, c.second), c.second_wanted);
    }
    columns_of bare;
    // With no header, the fields are taken in the encoding's order. Four of them reach x, color,
    // day and id, and the target at the end stays empty.
    ASSERT_EQ(qvr_columns_of_first_row(f.encoding, 4, 1, &bare.columns), QVR_OK);
    EXPECT_EQ(arranged_text(bare.columns, {"2", "red", "", "p"}), "2|red||p|");
}

TEST(c_api_columns, a_header_that_is_not_the_encodings_is_named) {
    encoding_file f;
    ASSERT_EQ(f.load("t.encoding", THREE_CLASSES), QVR_OK);
    struct {
        std::vector<const char*> header;
        int target_optional;
        const char* message;
    } const cases[] = {
        {{"x", "colour", "day", "kind"}, 1, "new.csv:1: column 2 (colour): the encoding has \"color\" here"},
        {{"x", "color", "day"}, 0, "new.csv:1: the header ends where the encoding has \"kind\" next"},
        {{"x", "color", "day", "kind", "more"}, 1,
         "new.csv:1: column 5 (more): a column after the encoding's last, \"kind\""},
    };
    // The names have to match exactly and in order. None of these headers has the ignored "id",
    // yet none is refused for it: the third gets past "kind" and fails at column 5.
    for (const auto& c : cases) {
        columns_of m;
        EXPECT_EQ(qvr_columns_of_header(f.encoding, c.header.size(), c.header.data(), "new.csv", 1, c.target_optional,
                                        &m.columns),
                  QVR_ERR_ROW);
        EXPECT_EQ(m.columns, nullptr);
        EXPECT_STREQ(qvr_error_detail(nullptr), c.message);
    }
}

// ---------------------------------------------------------------- ensembles

// Three networks of other hidden sizes in an ensemble file, and their outputs one by one.
struct three_members {
    scratch_dir dir;
    qvr_net* nets[3] = {};
    three_members() {
        const char* names[] = {"a.net", "b.net", "c.net"};
        for (int k = 0; k < 3; k++) {
            // The members differ in their hidden sizes, 2, 3 and 4, but share 2 inputs and 3
            // outputs, which an average of their outputs needs.
            EXPECT_EQ(qvr_create(2, 2 + k, 3, &nets[k]), QVR_OK);
            std::vector<float> inputs(2 * 4, 0.5f * k);  // other samples make the members differ
            std::vector<float> targets(4 * 3, 0.25f);
            EXPECT_EQ(qvr_set_samples(nets[k], 4, inputs.data(), targets.data()), QVR_OK);
            qvr_train_options o;
            // Fills in the options before one is changed. The struct is uninitialized until then,
            // so setting the epochs first would lose them and leave the rest undefined.
            qvr_train_defaults(&o);
            o.epochs = 3 + k;
            qvr_train(nets[k], &o, nullptr, nullptr);
            EXPECT_EQ(qvr_save(nets[k], (dir / names[k]).c_str()), QVR_OK);
        }
        write_text(dir / "all.ensemble", "qvr-ensemble 1\na.net\nb.net\nc.net\n");
    }
    ~three_members() {
        for (qvr_net* n : nets) qvr_free(n);
    }
};

TEST(c_api_ensemble, runs_as_the_mean_of_its_members_in_the_files_order) {
    three_members e;
    qvr_model* model = nullptr;
    ASSERT_EQ(qvr_model_load((e.dir / "all.ensemble").c_str(), &model), QVR_OK) << qvr_error_message(nullptr);
    unsigned long inputs = 0, outputs = 0, members = 0;
    ASSERT_EQ(qvr_model_sizes(model, &inputs, &outputs, &members), QVR_OK);
    EXPECT_EQ(inputs, 2u);
    EXPECT_EQ(outputs, 3u);
    EXPECT_EQ(members, 3u);
    const float in[] = {0.1f, 0.9f, 1, 0, 0.3f, 0.3f};
    float got[9];
    // Runs three samples of two inputs in one call. The outputs lie sample by sample, so output k
    // of sample s is at 3 * s + k.
    ASSERT_EQ(qvr_model_run(model, 3, in, got), QVR_OK);
    for (int s = 0; s < 3; s++) {
        float a[3], b[3], c[3];
        qvr_run(e.nets[0], in + 2 * s, a);
        qvr_run(e.nets[1], in + 2 * s, b);
        qvr_run(e.nets[2], in + 2 * s, c);
        for (int k = 0; k < 3; k++) {
            // The mean is taken in float, adding the members in the file's order and dividing
            // once. Float sums depend on their order, so this has to follow the library's steps
            // for the exact comparison to hold.
            float sum = a[k] + b[k];
            sum = sum + c[k];
            EXPECT_EQ(got[3 * s + k], sum / 3.0f) << "sample " << s << ", output " << k;
        }
    }
    unsigned long count = 0;
    const float* samples = nullptr;
    // The pointer is filled by the model and not freed by the test, so it is read before the model
    // is freed. The first member was trained on inputs of 0.5 * 0, hence the 0.
    ASSERT_EQ(qvr_model_samples(model, &count, &samples, nullptr), QVR_OK);
    EXPECT_EQ(count, 4u);  // the first member's
    EXPECT_EQ(samples[0], 0.0f);
    qvr_model_free(model);
}

TEST(c_api_ensemble, takes_one_encoding_for_every_member) {
    three_members e;
    const char two_inputs[] = "qvr-encoding 2\nnumeric \"p\" 0 1 0\nnumeric \"q\" 0 1 0\ntarget \"t\"\n"
                              "class \"a\"\nclass \"b\"\nclass \"c\"\n";
    write_text(e.dir / "all.encoding", two_inputs);
    // A fourth class makes this differ from the encoding beside the ensemble. The networks a and c
    // have no encoding of their own, which is accepted: one that exists has to agree.
    write_text(e.dir / "b.encoding", std::string(two_inputs) + "class \"d\"\n");
    qvr_model* model = nullptr;
    std::string ensemble = e.dir / "all.ensemble";
    ASSERT_EQ(qvr_model_load(ensemble.c_str(), &model), QVR_OK);
    EXPECT_EQ(qvr_model_read_encoding(model, nullptr), QVR_ERR_ENCODING);
    EXPECT_EQ(qvr_model_encoding(model), nullptr);
    EXPECT_EQ(qvr_error_detail(nullptr), ensemble + ": line 3: b.net: its encoding " + (e.dir / "b.encoding") +
                                             " is not " + (e.dir / "all.encoding") +
                                             ", which encodes the inputs of every network of the ensemble");
    // The same model is asked again once the files agree, which shows that the refusal left it
    // usable and that the files are read anew on each call.
    write_text(e.dir / "b.encoding", two_inputs);
    ASSERT_EQ(qvr_model_read_encoding(model, nullptr), QVR_OK) << qvr_error_message(nullptr);
    const float values[2] = {0.1f, 0.9f};
    float out[3], mean[3];
    qvr_prediction p;
    ASSERT_EQ(qvr_model_predict_values(model, values, out, &p), QVR_OK);
    ASSERT_EQ(qvr_model_run(model, 1, values, mean), QVR_OK);  // inputs are the values scaled over [0, 1]
    EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(mean, mean + 3));
    qvr_model_free(model);
    write_text(e.dir / "bad.ensemble", "qvr-ensemble 1\na.net\nnone.net\n");
    // A member that is missing makes the ensemble file wrong, so the code is the one for the
    // format. A single network that is missing gives QVR_ERR_SYSTEM instead.
    EXPECT_EQ(qvr_model_load((e.dir / "bad.ensemble").c_str(), &model), QVR_ERR_FORMAT);
    EXPECT_NE(std::string(qvr_error_detail(nullptr)).find("bad.ensemble: line 3: none.net: "), std::string::npos)
        << qvr_error_detail(nullptr);
}

// ---------------------------------------------------------------- figures

// Two inputs that span the outputs of a network of random weights: a grid of them.
std::vector<float> grid_inputs(unsigned long n) {
    // The first input moves fastest, in steps of a third from 0 to 1: sample 5 is (1/3, 1/3).
    // Sixteen samples fill the 4 by 4 grid, and eight cover its first two rows.
    std::vector<float> in;
    for (unsigned long s = 0; s < n; s++) in.insert(in.end(), {(float)(s % 4) / 3, (float)(s / 4) / 3});
    return in;
}

TEST(c_api_figures, of_classes_as_counted_from_the_outputs) {
    const char two_classes[] = "qvr-encoding 2\nnumeric \"p\" 0 1 0\nnumeric \"q\" 0 1 0\ntarget \"t\"\n"
                               "class \"no\"\nclass \"yes\"\n";
    model_files m(two_classes, 2, 1);
    ASSERT_NE(m.model, nullptr);
    const unsigned long n = 16;
    std::vector<float> in = grid_inputs(n), out(n), targets(n);
    ASSERT_EQ(qvr_model_run(m.model, n, in.data(), out.data()), QVR_OK);
    for (unsigned long s = 0; s < n; s++) targets[s] = s % 3 == 0 ? 1.0f : 0.0f;
    // The first index is the class wanted, the second the class chosen, so the diagonal holds the
    // right answers.
    unsigned long confusion[2][2] = {}, right = 0;
    double total = 0;
    float largest = 0;
    for (unsigned long s = 0; s < n; s++) {
        int want = targets[s] >= 0.5f, got = out[s] >= 0.5f;
        confusion[want][got]++;
        right += want == got;
        // The difference is taken in float and squared in double, and the largest error is rounded
        // to float before it is compared. The exact check of the largest depends on these widths.
        // A target of 1 with an output of 0.5 gives an error of 0.125.
        double d = (double)(targets[s] - out[s]);
        double e = 0.5 * (d * d);
        total += e;
        largest = std::max(largest, (float)e);
    }
    qvr_evaluation* e = nullptr;
    ASSERT_EQ(qvr_model_evaluate(m.model, n, in.data(), targets.data(), &e), QVR_OK);
    unsigned long samples = 0, got_right = 0, classes = 0;
    ASSERT_EQ(qvr_evaluation_accuracy(e, &samples, &got_right, &classes), QVR_OK);
    EXPECT_EQ(samples, n);
    EXPECT_EQ(got_right, right);
    EXPECT_EQ(classes, 2u);
    double recalls = 0;  // both classes have samples
    for (unsigned long k = 0; k < 2; k++) {
        for (unsigned long c = 0; c < 2; c++) EXPECT_EQ(qvr_evaluation_confusion(e, k, c), confusion[k][c]);
        // A row of the table adds up to the samples of the class, a column to the times it was
        // chosen.
        unsigned long of_class = confusion[k][0] + confusion[k][1], chosen = confusion[0][k] + confusion[1][k];
        unsigned long s = 0, ch = 0;
        double precision = 0, recall = 0, f1 = 0;
        ASSERT_EQ(qvr_evaluation_class(e, k, &s, &ch, &precision, &recall, &f1), QVR_OK);
        EXPECT_EQ(s, of_class);
        EXPECT_EQ(ch, chosen);
        // Random weights may put all outputs on one side of one half, and a class never chosen has
        // no precision, hence NaN. Recall and F1 stay defined, as both classes have samples: 10 of
        // class 0 and 6 of class 1.
        if (chosen == 0) EXPECT_TRUE(std::isnan(precision));
        else EXPECT_DOUBLE_EQ(precision, (double)confusion[k][k] / chosen);
        EXPECT_DOUBLE_EQ(recall, (double)confusion[k][k] / of_class);
        EXPECT_DOUBLE_EQ(f1, 2.0 * confusion[k][k] / (of_class + chosen));
        recalls += recall;
    }
    EXPECT_DOUBLE_EQ(qvr_evaluation_balanced_accuracy(e), recalls / 2);
    float got_largest = 0;
    double mean = 0;
    ASSERT_EQ(qvr_evaluation_errors(e, &got_largest, &mean), QVR_OK);
    EXPECT_EQ(got_largest, largest);
    EXPECT_DOUBLE_EQ(mean, total / n);
    // Figures in the target's units do not exist for classes, and the call says so by its code
    // before any null pointer matters.
    EXPECT_EQ(qvr_evaluation_regression(e, 0, nullptr, nullptr, nullptr), QVR_ERR_ENCODING);
    EXPECT_EQ(qvr_evaluation_class(e, 2, nullptr, nullptr, nullptr, nullptr, nullptr), QVR_ERR_SIZE);
    qvr_evaluation_free(e);
    EXPECT_EQ(qvr_majority_class(n, targets.data(), 1), 0u);  // 6 of 16 are class 1
    // Four samples of three outputs each: 0 1 0, then 1 0 0, 0 1 0 and 0 0 1. Class 1 has two
    // samples, classes 0 and 2 one each.
    const float three[] = {0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(qvr_majority_class(4, three, 3), 1u);  // 2 each of 1 and 2: the first
}

TEST(c_api_figures, of_a_regression_in_the_targets_units) {
    model_files m("qvr-encoding 2\nnumeric \"p\" 0 1 0\nnumeric \"q\" 0 1 0\ntarget \"y\" -3 5 1.5\n", 2, 1);
    ASSERT_NE(m.model, nullptr);
    unsigned long column = 9;
    float min = 0, max = 0, target_mean = 0;
    ASSERT_EQ(qvr_encoding_target(m.encoding, &column, &min, &max, &target_mean), QVR_OK);
    EXPECT_EQ(column, 2u);
    EXPECT_EQ(min, -3.0f);
    EXPECT_EQ(max, 5.0f);
    EXPECT_EQ(target_mean, 1.5f);
    const unsigned long n = 8;
    std::vector<float> in = grid_inputs(n), out(n), targets(n);
    ASSERT_EQ(qvr_model_run(m.model, n, in.data(), out.data()), QVR_OK);
    for (unsigned long s = 0; s < n; s++) targets[s] = 0.125f + 0.75f * s / (n - 1);  // -3 to 5, scaled
    // The way back from the scaled range, in float and through halves as the library does it,
    // widened to double just at the end: 0.125 gives -3 and 0.875 gives 5.
    auto units = [](float v) { return (double)((-1.5f + (v - 0.125f) / 0.75f * 4.0f) * 2.0f); };
    double sum = 0;
    for (float t : targets) sum += units(t);
    double mean = sum / n, deviations = 0, absolute[2] = {}, squared[2] = {};
    for (unsigned long s = 0; s < n; s++) {
        double y = units(targets[s]);
        deviations += (y - mean) * (y - mean);
        // The second answer is the baseline, which gives the encoding's target mean of 1.5 for
        // each sample. The mean of these targets is 1, so the baseline's r2 comes out a little
        // below zero, at about -0.036.
        double answers[2] = {units(out[s]), 1.5};
        for (int b = 0; b < 2; b++) {
            absolute[b] += std::fabs(answers[b] - y);
            squared[b] += (answers[b] - y) * (answers[b] - y);
        }
    }
    qvr_evaluation* e = nullptr;
    ASSERT_EQ(qvr_model_evaluate(m.model, n, in.data(), targets.data(), &e), QVR_OK);
    for (int b = 0; b < 2; b++) {
        double mae = 0, rmse = 0, r2 = 0;
        // The second argument picks whose figures are given, 0 for the network and 1 for the
        // baseline, the same order as in the sums above.
        ASSERT_EQ(qvr_evaluation_regression(e, b, &mae, &rmse, &r2), QVR_OK);
        EXPECT_DOUBLE_EQ(mae, absolute[b] / n) << (b ? "baseline" : "network");
        EXPECT_DOUBLE_EQ(rmse, std::sqrt(squared[b] / n));
        EXPECT_DOUBLE_EQ(r2, 1 - squared[b] / deviations);
    }
    qvr_evaluation_free(e);
}

}  // namespace
