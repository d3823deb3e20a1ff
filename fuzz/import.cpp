// Fuzz target: the CSV importer on arbitrary bytes.
//
// The first byte picks the options (bit 0: hold out half of each class for the test
// and a quarter for validation, else none; bit 1: the first column is the target;
// bit 2: the second column is ignored; bit 3: no header row; bits 4 and 5: the
// separator detected, or ';', tab, runs of blanks; bit 6: the missing values "?" and
// "0" only; bit 7: a decimal comma, and the second column categorical), the rest is
// the CSV file; a numeric target of many values is a regression's, as by default.
// Any input must end in a clean error or in four files that load: the three networks
// with the import's sizes and sample counts, the encoding with the same columns and
// classes. Without held-out rows, every row of the file encoded again through the
// loaded encoding must give the very sample the network file holds.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/format.h"
#include "fuzz_util.h"
#include "data/csv_reader.h"
#include "data/import_files.h"
#include "core/net.h"

namespace {

// Small enough that no input can make a network that takes long to build.
const unsigned long long fuzz_memory_limit = 1ULL << 20;

void fail(const char* what) {
    std::fprintf(stderr, "import: %s\n", what);
    std::abort();
}

data::import_options options_of(std::uint8_t choice) {
    data::import_options o;
    o.test_fraction = (choice & 1) ? 0.5 : 0.0;
    o.validation_fraction = (choice & 1) ? 0.25 : 0.0;
    if (choice & 2) o.target = "1";
    if (choice & 4) o.ignored.push_back("2");
    const char separators[] = {0, ';', '\t', ' '};
    o.separator = separators[(choice >> 4) & 3];
    if (choice & 64) o.missing = {"?", "0"};
    if (choice & 128) {
        o.decimal_comma = true;
        o.categorical.push_back("2");
    }
    o.no_header = (choice & 8) != 0;
    return o;
}

std::string text_of(float v) {
    char buf[FIXED_16_TEXT_MAX];
    return std::string(buf, write_fixed_16(buf, v));
}

void check_loads(const std::string& path, const data::encoding& e, unsigned long hidden, unsigned long n, net_c& net) {
    if (net.load_net(path.c_str()) != 0) fail("a written network does not load");
    if (net.n_in != e.n_inputs() || net.n_hid != hidden || net.n_out != e.n_outputs() || net.n_sample != n)
        fail("a written network has other sizes than the import");
}

void check_encoding(const std::string& path, const data::encoding& e) {
    data::encoding back = data::encoding::load(path);
    if (back.classes != e.classes || back.regression != e.regression || back.columns.size() != e.columns.size() ||
        back.missing != e.missing || back.format.separator != e.format.separator ||
        back.format.decimal_comma != e.format.decimal_comma)
        fail("the encoding reads back otherwise");
    for (size_t k = 0; k < e.columns.size(); k++) {
        const data::column_encoding &a = e.columns[k], &b = back.columns[k];
        if (a.kind != b.kind || a.name != b.name || a.categories != b.categories || a.min != b.min || a.max != b.max ||
            a.median != b.median || a.missing_input != b.missing_input || a.missing_category != b.missing_category ||
            a.mean != b.mean)
            fail("a column of the encoding reads back otherwise");
    }
}

// Every row of the file through the loaded encoding against the samples of the file.
void check_rows_encode_alike(const std::string& csv, bool no_header, const data::encoding& e, const net_c& net) {
    std::vector<float> in(e.n_inputs()), out(e.n_outputs());
    unsigned long r = 0;
    bool header = !no_header;
    data::csv_reader reader(csv, e.format.separator);
    reader.read_all([&](const data::csv_record& row) {
        if (header) {
            header = false;
            return;
        }
        // the import leaves out a row whose target is missing
        if (e.is_missing(row.fields[e.target_column()])) return;
        if (r >= net.n_sample) fail("more rows than samples");
        e.encode_inputs(row, csv, in.data());
        e.encode_target(row, csv, out.data());
        for (size_t j = 0; j < in.size(); j++)
            if (text_of(in[j]) != text_of(net.sample_in[r * net.n_in + j])) fail("a row encodes otherwise than its sample");
        for (size_t j = 0; j < out.size(); j++)
            if (text_of(out[j]) != text_of(net.sample_out[r * net.n_out + j]))
                fail("a row's target encodes otherwise than its sample");
        r++;
    });
    if (r != net.n_sample) fail("fewer rows than samples");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const std::string dir = new_scratch_dir();
    static const std::string csv = dir + "/input.csv", base = dir + "/out";
    if (size == 0) return 0;
    net_c::set_memory_limit(fuzz_memory_limit);
    empty_dir(dir);
    if (!write_file(csv, bytes + 1, size - 1)) fail("cannot write the input file");
    data::import_options options = options_of(bytes[0]);

    data::imported d;
    try {
        d = data::import_csv(csv, options);
    } catch (const data::bad_data&) {
        return 0;
    } catch (const data::bad_option&) {
        return 0;
    }
    unsigned long hidden = d.hidden;
    unsigned long train = d.train.n, valid = d.valid.n, test = d.test.n;
    data::import_paths paths(base);
    data::write_import(d, hidden, paths);

    net_c train_net, valid_net, test_net;
    check_loads(paths.net, d.enc, hidden, train, train_net);
    check_loads(paths.valid_net, d.enc, hidden, valid, valid_net);
    check_loads(paths.test_net, d.enc, hidden, test, test_net);
    check_encoding(paths.encoding, d.enc);
    if (test + valid == 0) check_rows_encode_alike(csv, options.no_header, d.enc, train_net);
    return 0;
}
