#include "value_lines.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "file_threads.h"
#include "format.h"

namespace {

const std::size_t LINE_MAX = FIXED_16_TEXT_MAX + 1;  // a value and its line break
const unsigned long long NO_PIECE = ~0ULL;

struct piece {
    const value_block* block;
    unsigned long long first, count;
};

// Where a piece's text is made and waits to be written. The pieces take the slots in
// turn, piece j slot j mod the slots, so that no more text waits than they hold. On
// a cache line of its own, so that no slot's writes move another's line.
struct alignas(64) slot {
    std::unique_ptr<float[]> values;
    std::unique_ptr<char[]> text;
    std::size_t length = 0;
    unsigned long long holds = NO_PIECE;  // the piece whose text is ready in it
};

// The members make the text of the pieces in the order they claim them; member 0
// also writes them, in order, each once its text is ready.
class line_writer {
public:
    line_writer(std::FILE* f, const std::vector<value_block>& blocks, work_meter& meter, const value_pieces& how);
    // False where not even one slot can be had.
    bool has_slots() const { return !slots_.empty(); }
    int run(unsigned members);

private:
    std::FILE* file_;
    const std::vector<value_block>& blocks_;
    work_meter& meter_;
    std::vector<piece> pieces_;
    std::vector<slot> slots_;

    std::mutex lock_;
    std::condition_variable changed_;
    unsigned long long claimed_ = 0;  // pieces claimed by a member, all below it
    unsigned long long written_ = 0;  // pieces written, all below it
    bool ended_ = false;              // written, or stopped by a failure

    bool can_claim() const { return claimed_ < pieces_.size() && claimed_ < written_ + slots_.size(); }
    // Claims the next piece and makes its text; with the lock held before and after.
    void make_next(std::unique_lock<std::mutex>& hold);
    void make_pieces();
    bool write_all();
    bool write_piece(unsigned long long j);
};

line_writer::line_writer(std::FILE* f, const std::vector<value_block>& blocks, work_meter& meter,
                         const value_pieces& how)
    : file_(f), blocks_(blocks), meter_(meter) {
    for (const value_block& b : blocks)
        for (unsigned long long first = 0; first < b.count; first += how.values)
            pieces_.push_back({&b, first, b.count - first < how.values ? b.count - first : how.values});
    // One more slot than threads lets the writer write while every thread makes text.
    unsigned long long wanted = (how.threads != 0 ? how.threads : FILE_THREADS_MAX) + 1ULL;
    if (wanted > pieces_.size()) wanted = pieces_.size();
    for (unsigned long long k = 0; k < wanted; k++) {
        slot s;
        s.values.reset(new (std::nothrow) float[how.values]);
        s.text.reset(new (std::nothrow) char[how.values * LINE_MAX]);
        if (!s.values || !s.text) break;
        slots_.push_back(std::move(s));
    }
}

void line_writer::make_next(std::unique_lock<std::mutex>& hold) {
    unsigned long long j = claimed_++;
    slot& s = slots_[j % slots_.size()];
    const piece& p = pieces_[j];
    hold.unlock();
    const float* values = s.values.get();
    char* text = s.text.get();
    p.block->fill(p.first, p.count, s.values.get());
    char* out = text;
    for (unsigned long long k = 0; k < p.count; k++) {
        out = write_fixed_16(out, values[k]);
        *out++ = '\n';
    }
    s.length = (std::size_t)(out - text);
    hold.lock();
    s.holds = j;
    changed_.notify_all();
}

void line_writer::make_pieces() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return ended_ || can_claim() || claimed_ == pieces_.size(); });
        if (ended_ || claimed_ == pieces_.size()) return;
        make_next(hold);
    }
}

// Waits for the text of piece j, making that of the next pieces meanwhile where it
// can (all of them, when member 0 is alone), then writes it and frees its slot.
bool line_writer::write_piece(unsigned long long j) {
    slot& s = slots_[j % slots_.size()];
    {
        std::unique_lock<std::mutex> hold(lock_);
        while (s.holds != j) {
            if (can_claim())
                make_next(hold);
            else
                changed_.wait(hold);
        }
    }
    if (std::fwrite(s.text.get(), 1, s.length, file_) != s.length) return false;
    if (!meter_.advance(pieces_[j].count)) return false;
    std::lock_guard<std::mutex> hold(lock_);
    s.holds = NO_PIECE;
    written_++;
    changed_.notify_all();
    return true;
}

bool line_writer::write_all() {
    unsigned long long j = 0;
    for (const value_block& b : blocks_) {
        if (std::fputs(b.title, file_) < 0) return false;
        for (; j < pieces_.size() && pieces_[j].block == &b; j++)
            if (!write_piece(j)) return false;
    }
    return true;
}

int line_writer::run(unsigned members) {
    int error = 0;
    bool ok = true;
    run_file_threads(members, [&](unsigned member) {
        if (member != 0) return make_pieces();
        ok = write_all();
        error = errno;
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
        changed_.notify_all();
    });
    errno = error;
    return ok ? 0 : -1;
}

// Value by value, for when no slot can be had.
int write_one_by_one(std::FILE* f, const std::vector<value_block>& blocks, work_meter& meter) {
    char line[LINE_MAX];
    for (const value_block& b : blocks) {
        if (std::fputs(b.title, f) < 0) return -1;
        for (unsigned long long k = 0; k < b.count; k++) {
            float v;
            b.fill(k, 1, &v);
            char* end = write_fixed_16(line, v);
            *end++ = '\n';
            std::size_t n = (std::size_t)(end - line);
            if (std::fwrite(line, 1, n, f) != n || !meter.advance()) return -1;
        }
    }
    return 0;
}

}  // namespace

int write_value_lines(std::FILE* f, const std::vector<value_block>& blocks, work_meter& meter,
                      const value_pieces& how) {
    line_writer writer(f, blocks, meter, how);
    if (!writer.has_slots()) return write_one_by_one(f, blocks, meter);
    unsigned long long pieces = 0;
    for (const value_block& b : blocks) pieces += (b.count + how.values - 1) / how.values;
    unsigned members = how.threads != 0 ? how.threads : file_threads_for(pieces);
    return writer.run(members);
}
