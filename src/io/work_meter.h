// Long work of the core (building, loading or saving a network) tells a watcher
// that the program sets how far it is, and the watcher can ask it to stop. The core
// knows nothing of what the watcher does with it: a progress line, a key, a signal.
#ifndef QVR_WORK_METER_H
#define QVR_WORK_METER_H

// `done` of `total` units of the work are done; false asks the work to stop.
typedef bool (*work_watcher_t)(unsigned long long done, unsigned long long total);

// The watcher of all long work from now on; null (the start) for none.
void set_work_watcher(work_watcher_t w);

// Counts the units of one piece of work and calls the watcher every STRIDE units, so
// that a unit costs one addition and one comparison between two calls.
class work_meter {
public:
    static const unsigned long long STRIDE = 1 << 14;

    explicit work_meter(unsigned long long total) : total_(total) {}

    // One more unit; false once the watcher asked to stop, and from then on.
    bool advance() { return ++done_ < next_call_ || ask(); }
    // `units` more at once: the watcher sees the same calls as after as many
    // advance(), and the count stops at the unit whose call asked to stop.
    bool advance(unsigned long long units);
    bool stopped() const { return stopped_; }
    // Asks the watcher at once, whatever the count: for work that waits instead of
    // counting. False once the watcher asked to stop, and from then on.
    bool ask();

private:
    unsigned long long total_;
    unsigned long long done_ = 0;
    unsigned long long next_call_ = STRIDE;
    bool stopped_ = false;
};

#endif
