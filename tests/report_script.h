// The scripted progress report of the engine's comparisons, in its test and in its
// fuzz target: two trainers shown the same script must see the same reports and
// leave the same network.
//
// The script records every report's kind and value; at a sample report it logs every
// neuron's out (when logging), at an update report every weight the objects hold. At
// epoch report push_at (1 = the first) it pushes, as the shell's border test does,
// and at epoch report stop_at it stops, as the shell's Escape does; where both fall
// on one report the push comes first. Update report stop_updates_at stops as well.
#ifndef QVR_REPORT_SCRIPT_H
#define QVR_REPORT_SCRIPT_H

#include <utility>
#include <vector>

#include "core/net.h"
#include "core/train_options.h"

// What one training run showed its report and left behind.
struct run_record {
    std::vector<std::pair<int, float>> calls;  // kind and value of every report
    std::vector<float> log;                    // the logged outs and weights, in report order
};

struct report_script {
    net_c* net = nullptr;
    rand16_c* pushes = nullptr;  // the source of the pushes
    run_record* record = nullptr;
    int stop_at = 0, push_at = 0, stop_updates_at = 0;  // 0: never
    bool log = false;
    int reports = 0, update_reports = 0;  // the epoch and the update reports so far
};

// The report of train_options whose context is a report_script.
inline int scripted_report(void* context, int kind, float value) {
    report_script& s = *static_cast<report_script*>(context);
    s.record->calls.push_back({kind, value});
    if (kind == REPORT_UPDATES) {
        for (unsigned long k = 0; k < s.net->synapse_count(); k++) s.record->log.push_back(s.net->synapse(k)->W);
        return ++s.update_reports == s.stop_updates_at ? 0 : 1;
    }
    if (kind == REPORT_SAMPLE) {
        if (s.log)
            for (unsigned long k = 0; k < s.net->n_neu; k++) s.record->log.push_back(s.net->neuron(k)->out);
        return 1;
    }
    ++s.reports;
    if (s.reports == s.push_at) s.net->push(*s.pushes);
    return s.reports == s.stop_at ? 0 : 1;
}

// The options with the script as their report.
inline train_options reporting_to(train_options o, report_script& s) {
    o.report = scripted_report;
    o.context = &s;
    return o;
}

#endif
