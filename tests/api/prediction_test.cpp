// The C library's prediction calls: the encoding handle read beside a network or
// from a path, with its failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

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

struct encoding_file {
    scratch_dir dir;
    qvr_encoding* encoding = nullptr;
    ~encoding_file() { qvr_encoding_free(encoding); }
    int load(const char* name, const std::string& text) {
        write_text(dir / name, text);
        return qvr_encoding_load((dir / name).c_str(), &encoding);
    }
};

TEST(c_api_encoding, tells_its_columns_sizes_and_classes) {
    encoding_file f;
    ASSERT_EQ(f.load("iris.encoding", THREE_CLASSES), QVR_OK) << qvr_error_message(nullptr);
    unsigned long columns = 0, inputs = 0, outputs = 0, classes = 0;
    ASSERT_EQ(qvr_encoding_sizes(f.encoding, &columns, &inputs, &outputs, &classes), QVR_OK);
    EXPECT_EQ(columns, 5u);
    EXPECT_EQ(inputs, 2u + 4u + 5u);
    EXPECT_EQ(outputs, 3u);
    EXPECT_EQ(classes, 3u);
    EXPECT_EQ(qvr_encoding_is_regression(f.encoding), 0);
    EXPECT_STREQ(qvr_encoding_class(f.encoding, 1), "b b");
    EXPECT_EQ(qvr_encoding_class(f.encoding, 3), nullptr);
    const char* const names[] = {"x", "color", "day", "id", "kind"};
    const int kinds[] = {QVR_COLUMN_NUMERIC, QVR_COLUMN_CATEGORICAL, QVR_COLUMN_DATE, QVR_COLUMN_IGNORED,
                         QVR_COLUMN_TARGET};
    for (unsigned long k = 0; k < 5; k++) {
        int kind = -1;
        EXPECT_STREQ(qvr_encoding_column(f.encoding, k, &kind), names[k]);
        EXPECT_EQ(kind, kinds[k]) << names[k];
    }
    EXPECT_EQ(qvr_encoding_column(f.encoding, 5, nullptr), nullptr);
}

TEST(c_api_encoding, a_regression_has_one_output_and_no_classes) {
    encoding_file f;
    ASSERT_EQ(f.load("r.encoding", "qvr-encoding 2\nnumeric \"x\" 0 1 0.5\ntarget \"y\" -3 5 1\n"), QVR_OK)
        << qvr_error_message(nullptr);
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
    ASSERT_EQ(qvr_encoding_beside(net.c_str(), &f.encoding), QVR_OK) << qvr_error_message(nullptr);
    char path[256];
    EXPECT_EQ(qvr_encoding_path_beside(net.c_str(), path, sizeof path), (f.dir / "iris.encoding").size());
    EXPECT_EQ(path, f.dir / "iris.encoding");
    struct {
        const char *net, *beside;
    } const cases[] = {{"a/b.net", "a/b.encoding"}, {"a.b/c", "a.b/c.encoding"}, {"a/.net", "a/.net.encoding"}};
    for (const auto& c : cases) {
        EXPECT_EQ(qvr_encoding_path_beside(c.net, path, sizeof path), std::string(c.beside).size());
        EXPECT_STREQ(path, c.beside);
    }
    EXPECT_EQ(qvr_encoding_path_beside("a/b.net", path, 4), 12u);  // cut short, as snprintf
    EXPECT_STREQ(path, "a/b");
}

TEST(c_api_encoding, failures_name_the_file_and_its_line) {
    encoding_file f;
    std::string missing = f.dir / "none.encoding";
    qvr_encoding* e = reinterpret_cast<qvr_encoding*>(&errno);  // set to null on failure
    EXPECT_EQ(qvr_encoding_load(missing.c_str(), &e), QVR_ERR_SYSTEM);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(qvr_error_message(nullptr),
              "the file could not be opened, read or written: " + missing + ": No such file or directory");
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
    EXPECT_EQ(qvr_encoding_is_regression(nullptr), 0);
}

}  // namespace
