// The R-round trail search's results as JSON (rounds_json.hpp).
#include "results/rounds_json.hpp"

#include <cmath>

namespace results {

namespace {

bool is_differential(spn::statistic kind) {
    return kind == spn::statistic::differential;
}

json exact_weight_json(const spn::exact_weight &w) {
    return {{"twos", w.twos}, {"threes", w.threes}, {"fives", w.fives}, {"sevens", w.sevens}};
}

json trail_rounds_json(unsigned width, spn::statistic kind, const spn::search_trail &t) {
    json rounds = json::array();
    for (unsigned r = 0; r < t.rounds; ++r) {
        const spn::search_round &round = t.round[r];
        json boxes = json::array();
        for (unsigned i = 0; i < round.box_count; ++i) {
            const spn::search_box &b = round.boxes[i];
            boxes.push_back({{"position", b.position},
                             {"in", b.in},
                             {"out", b.out},
                             {is_differential(kind) ? "count" : "lat", b.entry}});
        }
        rounds.push_back({{"in", block_value(width, round.in)},
                          {"out", block_value(width, round.out)},
                          {"weight", spn::weight_bits(round.weight)},
                          {"sboxes", std::move(boxes)}});
    }
    return rounds;
}

json search_trail_json(unsigned width, spn::statistic kind, const spn::search_trail &t) {
    const bool diff = is_differential(kind);
    const double magnitude = std::exp2(-spn::weight_bits(t.weight));
    json j;
    j[diff ? "input_difference" : "input_mask"] = block_value(width, t.round[0].in);
    j[diff ? "output_difference" : "output_mask"] = block_value(width, t.output);
    if (diff) {
        j["probability"] = magnitude;
    } else {
        j["correlation"] = t.sign * magnitude;
    }
    j["rounds"] = trail_rounds_json(width, kind, t);
    return j;
}

const char *statistic_name(spn::statistic kind) {
    return is_differential(kind) ? "differential" : "linear";
}

} // namespace

json round_result_json(unsigned width, spn::statistic kind, const spn::search_result &r) {
    json j;
    j["rounds"] = r.rounds;
    j["found"] = r.found;
    j["optimal"] = r.optimal;
    if (r.found) {
        j["weight"] = spn::weight_bits(r.trail.weight);
        j["weight_exact"] = exact_weight_json(r.trail.weight);
    }
    j["lower_bound"] = spn::weight_bits(r.lower_bound);
    j["lower_bound_strict"] = r.lower_strict;
    j["nodes"] = r.nodes;
    j["seconds"] = r.seconds;
    if (r.found) {
        j["trail"] = search_trail_json(width, kind, r.trail);
    }
    return j;
}

json round_search_json(json head, unsigned width, spn::statistic kind,
                       const spn::search_result &r) {
    head["statistic"] = statistic_name(kind);
    const json result = round_result_json(width, kind, r);
    for (const auto &[key, value] : result.items()) {
        head[key] = value;
    }
    return head;
}

json round_table_json(json head, unsigned width, spn::statistic kind,
                      const std::vector<spn::search_result> &rows) {
    head["statistic"] = statistic_name(kind);
    json list = json::array();
    for (const spn::search_result &r : rows) {
        list.push_back(round_result_json(width, kind, r));
    }
    head["rows"] = std::move(list);
    return head;
}

json cluster_json(unsigned width, spn::statistic kind, const spn::cluster_result &c,
                  spn::block input, spn::block output, const spn::round_exact *exact) {
    const bool diff = is_differential(kind);
    // a hull's weight is that of the root of its potential, as a trail's is of its correlation
    const double root = diff ? 1 : 0.5;
    json j;
    j[diff ? "input_difference" : "input_mask"] = block_value(width, input);
    j[diff ? "output_difference" : "output_mask"] = block_value(width, output);
    j["window"] = c.window;
    j["complete"] = c.complete;
    j["found"] = c.found;
    if (c.found) {
        j["lightest"] = spn::weight_bits(c.lightest);
    }
    j["trails"] = c.trails;
    j[diff ? "probability" : "potential"] = c.sum;
    j["weight"] = c.sum > 0 ? json(-root * std::log2(c.sum)) : json(nullptr);
    json by_weight = json::array();
    for (const spn::cluster_weight &w : c.by_weight) {
        by_weight.push_back({{"weight", spn::weight_bits(w.weight)}, {"trails", w.trails}});
    }
    j["by_weight"] = std::move(by_weight);
    j["nodes"] = c.nodes;
    j["seconds"] = c.seconds;
    if (exact != nullptr) {
        json e = {
            {"value", exact->value},
            {"weight", exact->value > 0 ? json(-root * std::log2(exact->value)) : json(nullptr)}};
        if (exact->keys_given) {
            e["keys"] = "given";
        } else {
            e["keys_counted"] = exact->keys_counted;
            e["sampled"] = exact->sampled;
            if (exact->sampled) {
                e["seed"] = exact->seed;
                e["low"] = exact->low;
                e["high"] = exact->high;
            }
        }
        j["exact"] = std::move(e);
    }
    return j;
}

json round_run_json(json head, unsigned width, spn::statistic kind, const spn::round_search_run &r,
                    bool table) {
    json j = table ? round_table_json(std::move(head), width, kind, r.rows)
                   : round_search_json(std::move(head), width, kind, r.best);
    if (r.clustered) {
        j["cluster"] = cluster_json(width, kind, r.cluster, r.best.trail.round[0].in,
                                    r.best.trail.output, r.with_exact ? &r.exact : nullptr);
    }
    return j;
}

} // namespace results
