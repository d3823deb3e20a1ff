#include "value_sections.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "decimal_float.h"
#include "file_threads.h"
#include "word_reader.h"

namespace {

// The longest word and run of blanks that a piece takes: more than a save writes (57
// bytes for a value, 13 for a title, 2 blanks) and far less than the word reader's
// bounds. A run of blanks is seen piece by piece, but one longer than the word
// reader's bound covers a whole piece or else has a part longer than half the bound
// in one of its two pieces; a piece takes no part longer than this nor a whole piece.
const std::size_t WORD_LIMIT = 64;
const std::size_t BLANKS_LIMIT = 4096;
static_assert(WORD_LIMIT <= word_reader::WORD_MAX && 2 * BLANKS_LIMIT <= word_reader::BLANKS_MAX,
              "a piece takes nothing that the word reader refuses");

// What a member makes of one piece: the words that start in it (a word that starts
// before it is the previous piece's), as floats where they are plain decimals. On a
// cache line of its own, so that no member's writes move another's line.
struct alignas(64) piece_words {
    std::unique_ptr<char[]> text;     // the byte before the piece, the piece, WORD_LIMIT + 1 after
    std::unique_ptr<float[]> values;  // one a word
    std::vector<unsigned long long> others;  // the words that are no plain decimal
    unsigned long long words = 0;
    bool cut = false;  // the words end at `words` before the piece does: too long, or unread
};

class sections_reader {
public:
    sections_reader(int fd, unsigned long long from, unsigned long long to, const std::vector<value_section>& sections,
                    work_meter& meter, const value_text_pieces& how);
    sections_read run(unsigned long long& counted);

private:
    int fd_;
    unsigned long long from_, to_;
    const std::vector<value_section>& sections_;
    work_meter& meter_;
    std::size_t piece_bytes_, blanks_limit_;
    unsigned long long pieces_;
    unsigned members_;
    std::vector<unsigned long long> titles_;  // the word number of each section's title
    unsigned long long words_needed_;         // up to the last value

    std::mutex lock_;
    std::condition_variable changed_;
    unsigned long long claimed_ = 0;  // pieces claimed, all below it
    unsigned long long placed_ = 0;   // pieces whose first word's number is known, all below it
    unsigned long long next_word_ = 0;  // the number of the first word of piece placed_
    bool enough_ = false;              // no piece after those placed is needed
    bool ended_ = false;               // by the outcome below
    sections_read outcome_ = SECTIONS_READ;
    std::atomic<unsigned long long> stored_{0};  // values stored
    unsigned long long counted_ = 0;              // of them, counted by the meter

    void member(unsigned m, piece_words& p);
    void end(sections_read why);
    void cut_words(unsigned long long i, piece_words& p);
    unsigned long long place(unsigned long long i, const piece_words& p);
    bool store(const piece_words& p, unsigned long long first_word);
};

sections_reader::sections_reader(int fd, unsigned long long from, unsigned long long to,
                                 const std::vector<value_section>& sections, work_meter& meter,
                                 const value_text_pieces& how)
    : fd_(fd), from_(from), to_(to), sections_(sections), meter_(meter), piece_bytes_(how.bytes) {
    blanks_limit_ = piece_bytes_ - 1 < BLANKS_LIMIT ? piece_bytes_ - 1 : BLANKS_LIMIT;
    pieces_ = (to - from + piece_bytes_ - 1) / piece_bytes_;
    unsigned long long members = how.threads != 0 ? how.threads : file_threads_for(pieces_);
    if (members > pieces_) members = pieces_;  // a member more would have nothing to read
    members_ = members > 0 ? (unsigned)members : 1;
    unsigned long long word = 0;
    for (const value_section& s : sections) {
        titles_.push_back(word);
        word += 1 + s.count;
    }
    words_needed_ = word;
}

void sections_reader::end(sections_read why) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!ended_) outcome_ = why;
    ended_ = true;
    changed_.notify_all();
}

// Piece i: its bytes [start, end), and the text read for it, [low, high): the byte
// before it and WORD_LIMIT + 1 after it, as far as the text goes, so that the words
// starting in it are seen whole.
struct piece_range {
    unsigned long long start, end, low, high;
};

piece_range range_of(unsigned long long i, unsigned long long from, unsigned long long to, std::size_t bytes) {
    piece_range r;
    r.start = from + i * bytes;
    r.end = r.start + bytes < to ? r.start + bytes : to;
    r.low = r.start > from ? r.start - 1 : r.start;
    r.high = r.end + WORD_LIMIT + 1 < to ? r.end + WORD_LIMIT + 1 : to;
    return r;
}

bool read_text(int fd, const piece_range& r, char* text) {
    std::size_t got = 0, wanted = (std::size_t)(r.high - r.low);
    while (got < wanted) {
        ssize_t n = pread(fd, text + got, wanted - got, (off_t)(r.low + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += (std::size_t)n;
    }
    return true;
}

void sections_reader::cut_words(unsigned long long i, piece_words& p) {
    p.words = 0;
    p.others.clear();
    p.cut = true;
    piece_range r = range_of(i, from_, to_, piece_bytes_);
    if (!read_text(fd_, r, p.text.get())) return;
    const char* c = p.text.get() + (r.start - r.low);
    const char* end = p.text.get() + (r.end - r.low);
    const char* text_end = p.text.get() + (r.high - r.low);
    if (r.start > r.low && !is_word_blank(p.text[0]))
        while (c < end && !is_word_blank(*c)) c++;  // the end of the previous piece's word
    float* values = p.values.get();
    unsigned long long words = 0;
    std::size_t blanks = 0;
    bool cut = false;
    while (c < end) {
        if (is_word_blank(*c)) {
            if (++blanks > blanks_limit_) {
                cut = true;
                break;
            }
            c++;
            continue;
        }
        blanks = 0;
        const char* word = c;
        // A word as a save writes it is one plain decimal: read as the word is found.
        const char* decimal_end = plain_decimal_prefix(word, text_end, values[words]);
        c = decimal_end != nullptr ? decimal_end : word;
        bool plain = c != word && (c == text_end || is_word_blank(*c));
        while (c < text_end && !is_word_blank(*c)) c++;
        if ((std::size_t)(c - word) > WORD_LIMIT) {
            cut = true;
            break;
        }
        if (!plain) p.others.push_back(words);
        words++;
    }
    p.words = words;
    p.cut = cut;
}

// The number of the piece's first word, once every piece before it is placed.
unsigned long long sections_reader::place(unsigned long long i, const piece_words& p) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return ended_ || placed_ == i; });
    if (ended_) return words_needed_;
    unsigned long long first = next_word_;
    next_word_ += p.words;
    placed_++;
    // After a cut the numbers of later words are unknown: a word needed among them
    // fails the piece's store, and none is needed otherwise.
    if (next_word_ >= words_needed_ || p.cut) enough_ = true;
    changed_.notify_all();
    return first;
}

// The piece's values that the sections need, each where it belongs; false where a
// word needed is no plain decimal, or the piece ended before one.
bool sections_reader::store(const piece_words& p, unsigned long long first_word) {
    if (first_word >= words_needed_) return true;
    if (p.cut && first_word + p.words < words_needed_) return false;
    unsigned long long usable = words_needed_ - first_word < p.words ? words_needed_ - first_word : p.words;
    for (unsigned long long w : p.others) {
        if (w >= usable) break;
        bool title = false;
        for (unsigned long long t : titles_) title |= t == first_word + w;
        if (!title) return false;
    }
    unsigned long long stored = 0;
    for (std::size_t s = 0; s < sections_.size(); s++) {
        unsigned long long low = titles_[s] + 1, high = low + sections_[s].count;
        if (low < first_word) low = first_word;
        if (high > first_word + usable) high = first_word + usable;
        if (low >= high) continue;
        sections_[s].store(low - titles_[s] - 1, p.values.get() + (low - first_word), high - low);
        stored += high - low;
    }
    stored_ += stored;
    return true;
}

// Member 0, the calling thread, also tells the meter what is stored.
void sections_reader::member(unsigned m, piece_words& p) {
    for (;;) {
        unsigned long long i;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (ended_ || enough_ || claimed_ == pieces_) return;
            i = claimed_++;
        }
        cut_words(i, p);
        if (!store(p, place(i, p))) return end(SECTIONS_OTHERWISE);
        if (m != 0) continue;
        unsigned long long stored = stored_;
        bool going = meter_.advance(stored - counted_);
        counted_ = stored;
        if (!going) return end(SECTIONS_STOPPED);
    }
}

sections_read sections_reader::run(unsigned long long& counted) {
    counted = 0;
    std::vector<piece_words> members;
    for (unsigned m = 0; m < members_; m++) {
        piece_words p;
        p.text.reset(new (std::nothrow) char[piece_bytes_ + WORD_LIMIT + 2]);
        p.values.reset(new (std::nothrow) float[piece_bytes_ / 2 + 1]);
        if (!p.text || !p.values) break;
        members.push_back(std::move(p));
    }
    if (members.empty()) return SECTIONS_OTHERWISE;
    run_file_threads((unsigned)members.size(), [&](unsigned m) { member(m, members[m]); });
    counted = counted_;
    if (ended_) return outcome_;
    if (next_word_ < words_needed_) return SECTIONS_OTHERWISE;  // the text ends before the last value
    bool going = meter_.advance(stored_ - counted_);
    counted = stored_;
    return going ? SECTIONS_READ : SECTIONS_STOPPED;
}

}  // namespace

sections_read read_value_sections(int fd, unsigned long long from, unsigned long long to,
                                  const std::vector<value_section>& sections, work_meter& meter,
                                  unsigned long long& counted, const value_text_pieces& how) {
    sections_reader reader(fd, from, to, sections, meter, how);
    return reader.run(counted);
}
