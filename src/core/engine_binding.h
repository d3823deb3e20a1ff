// The engine's side of one learn call on a network: the task it trains (the
// network's sizes and samples, the options' settings, the state's order and sample
// weights) and the host through which it takes the objects' weights and gives them
// back, fills the neurons for the sample reports and reaches the options' callback
// and the state's counts and scheduled steps.
#ifndef QVR_ENGINE_BINDING_H
#define QVR_ENGINE_BINDING_H

#include "engine/engine.h"
#include "net.h"
#include "train_options.h"

class engine_binding final : public engine_host {
public:
    // The state prepared for the network and the options; all three outlive the binding.
    engine_binding(net_c& net, const train_options& o, train_state& state, bool sample_values);
    const engine_task& task() const { return trained; }

    void read_synapses(unsigned long lo, unsigned long hi, synapse_values* to) override;
    void write_synapses(unsigned long lo, unsigned long hi, const synapse_values* from) override;
    void read_weights(unsigned long lo, unsigned long hi, float* to) override;
    void write_weights(unsigned long lo, unsigned long hi, const float* from) override;
    void show_sample(const sample_values_of& values) override;
    void sample_done() override;
    bool update_report_due() override;
    bool report_update() override;
    float epoch_step() override;
    adam_step next_adam() override;

private:
    net_c& net;
    const train_options& options;
    train_state& state;
    engine_task trained;
    bool adam;
};

#endif
