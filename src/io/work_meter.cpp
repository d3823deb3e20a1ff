#include "work_meter.h"

namespace {

work_watcher_t watcher = nullptr;

}  // namespace

void set_work_watcher(work_watcher_t w) { watcher = w; }

// Once stopped, every later unit comes here and is refused without a call.
bool work_meter::ask() {
    if (stopped_) return false;
    next_call_ = done_ + STRIDE;
    if (watcher != nullptr && !watcher(done_, total_)) {
        stopped_ = true;
        next_call_ = 0;
    }
    return !stopped_;
}

bool work_meter::advance(unsigned long long units) {
    if (stopped_) return false;
    while (units >= next_call_ - done_) {
        units -= next_call_ - done_;
        done_ = next_call_;
        if (!ask()) return false;
    }
    done_ += units;
    return true;
}
