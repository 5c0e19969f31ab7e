// spnlab differential and linear --rounds R: the best characteristic or linear trail over the
// first R rounds of any network of 8 to 64 bits, the round keys taken independent, proved
// optimal by the search that finds it (or, when a limit stops it, the bound proved so far); the
// table of the best weights of every round count; the cluster of trails between the best one's
// ends, beside the exact value over every block where the network is narrow enough.
//
// Round r is the network's r-th S-layer with the P-layers after it, up to the next S-layer
// (study/network_rounds.hpp): a preset cut to R rounds and the same preset whole give the same
// R rounds.
#include "rounds.hpp"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "picture.hpp"
#include "results/rounds_json.hpp"
#include "study/network_rounds.hpp"

namespace lab {

namespace {

bool is_characteristic(spn::statistic kind) {
    return kind == spn::statistic::differential;
}

// A weight as the output prints it: a whole number of bits as it is, any other with three
// decimals (3 - log2 3 is 1.415).
std::string bits_text(double w) {
    char s[32];
    if (std::fabs(w - std::round(w)) < 1e-9) {
        std::snprintf(s, sizeof s, "%.0f", std::round(w));
    } else {
        std::snprintf(s, sizeof s, "%.3f", w);
    }
    return s;
}

// A power of two by its exponent: "2^-20".
std::string power_text(double exponent) {
    return "2^" + bits_text(exponent);
}

// A number of search nodes or trails, its thousands separated.
std::string count_text(std::uint64_t n) {
    return grouped(n);
}

// An S-box's entry: "4/16" for a DDT count, "+4" for a LAT entry (its correlation the entry / 8).
std::string box_entry(spn::statistic kind, int entry) {
    char s[16];
    if (is_characteristic(kind)) {
        std::snprintf(s, sizeof s, "%d/16", entry);
    } else {
        std::snprintf(s, sizeof s, "%+d", entry);
    }
    return s;
}

// A positive number of the command line: false for anything else (and for inf and nan).
bool parse_positive(const std::string &text, double *value) {
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
        return false;
    }
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(*value);
}

// The steps of the first R rounds, the trail's value after each, and its S-boxes' entries, as
// the trace picture draws a trail.
bool draw_round_trail(const command_setup &s, spn::statistic kind, const spn::search_result &r) {
    const spn::network &n = s.net;
    const spn::search_trail &t = r.trail;
    trace_picture p{};
    p.net = n;
    p.shows = is_characteristic(kind) ? trace_values::differences : trace_values::masks;
    std::copy(std::begin(s.keys), std::end(s.keys), p.keys);
    p.input = spn::before_first_layer(n, t.round[0].in);
    p.count = spn::round_trail_path(n, t, p.values);
    std::copy(n.steps, n.steps + p.count, p.ops);
    for (unsigned r = 0; r < t.rounds; ++r) {
        for (unsigned b = 0; b < t.round[r].box_count; ++b) {
            p.entries[r][t.round[r].boxes[b].position] = t.round[r].boxes[b].entry;
        }
    }
    p.headline = std::string(is_characteristic(kind) ? "Characteristic " : "Linear trail ") +
                 block_hex(n.width, t.round[0].in) + " \u2192 " + block_hex(n.width, t.output) +
                 " over " + std::to_string(t.rounds) + " rounds, weight " +
                 bits_text(spn::weight_bits(t.weight)) +
                 (r.optimal ? " (optimal)" : " (not proved optimal)");
    p.title = describe_network(s);
    p.last_note = "after round " + std::to_string(t.rounds);
    return write_trace_picture(s.picture, p);
}

// The search's work on a line of its own: it varies from run to run with the threads' turns.
void print_work(const spn::search_result &r) {
    std::printf("search: %s nodes, %.3g s\n", count_text(r.nodes).c_str(), r.seconds);
}

// What the search proved of its result, after "weight W: ".
std::string proof_text(const spn::search_result &r) {
    if (r.optimal) {
        return "optimal, proved by the search";
    }
    return "not proved: the limit stopped the search; every " + std::to_string(r.rounds) +
           "-round trail weighs " + (r.lower_strict ? "more than " : "at least ") +
           bits_text(spn::weight_bits(r.lower_bound));
}

// Whether a P-layer follows the network's S-layer of round r before the next S-layer: the
// trail's output is then the value after it, else the S-layer's output itself.
bool p_layer_follows(const spn::network &n, unsigned r) {
    unsigned seen = 0; // S-layers passed
    for (unsigned i = 0; i < n.step_count; ++i) {
        const spn::step_kind k = n.steps[i].kind;
        if (k == spn::step_kind::subst && seen++ == r) {
            return false;
        }
        if (seen == r && (k == spn::step_kind::perm || k == spn::step_kind::inv_perm)) {
            return true;
        }
    }
    return false;
}

void print_trail_rounds(const command_setup &s, spn::statistic kind, const spn::search_trail &t) {
    const unsigned w = s.net.width;
    const bool diff = is_characteristic(kind);
    std::printf("round  %-*s  weight  active S-boxes: Sj in->out %s (nibble j, 0 the lowest)\n",
                static_cast<int>(w / 4 + 2), diff ? "difference" : "mask",
                diff ? "count/16" : "LAT");
    for (unsigned r = 0; r < t.rounds; ++r) {
        const spn::search_round &round = t.round[r];
        std::printf("%5u  %s  %6s ", r + 1, block_hex(w, round.in).c_str(),
                    bits_text(spn::weight_bits(round.weight)).c_str());
        for (unsigned b = 0; b < round.box_count; ++b) {
            const spn::search_box &x = round.boxes[b];
            std::printf(" S%u %X->%X %s", x.position, x.in, x.out,
                        box_entry(kind, x.entry).c_str());
        }
        std::printf("\n");
    }
    std::printf("output %s %s after round %u's %s\n", diff ? "difference" : "mask",
                block_hex(w, t.output).c_str(), t.rounds,
                p_layer_follows(s.net, t.rounds) ? "P-layer" : "S-layer, no P-layer after it");
}

void print_result(const command_setup &s, spn::statistic kind, const spn::search_result &r) {
    const bool diff = is_characteristic(kind);
    const char *what = diff ? "characteristic" : "linear trail";
    if (!r.found) {
        std::printf("no %s found: %s\n", what,
                    proof_text(r).substr(std::string("not proved: ").size()).c_str());
        print_work(r);
        return;
    }
    const double w = spn::weight_bits(r.trail.weight);
    if (diff) {
        std::printf("the best %s: weight %s, probability %s = %.6g\n", what, bits_text(w).c_str(),
                    power_text(-w).c_str(), std::exp2(-w));
    } else {
        std::printf("the best %s: weight %s, correlation %s%s = %.6g\n", what, bits_text(w).c_str(),
                    r.trail.sign < 0 ? "-" : "", power_text(-w).c_str(),
                    r.trail.sign * std::exp2(-w));
    }
    if (r.optimal) {
        std::printf("%s\n", proof_text(r).c_str());
    } else {
        std::printf("%s; the %s below is the lightest found\n", proof_text(r).c_str(), what);
    }
    print_work(r);
    print_trail_rounds(s, kind, r.trail);
}

void print_round_table(spn::statistic kind, const std::vector<spn::search_result> &rows) {
    std::printf("the best %s of every round count, each row's time given the rows before it:\n",
                is_characteristic(kind) ? "characteristic" : "linear trail");
    std::printf("rounds  weight   proved        nodes  seconds\n");
    for (const spn::search_result &r : rows) {
        const std::string weight = r.found ? bits_text(spn::weight_bits(r.trail.weight)) : "-";
        std::printf("%6u  %7s  %-8s %10s  %7.3f\n", r.rounds, weight.c_str(),
                    r.optimal ? "optimal" : "no", count_text(r.nodes).c_str(), r.seconds);
    }
    const spn::search_result &last = rows.back();
    if (!last.optimal) {
        const spn::search_result *stopped = &last;
        for (const spn::search_result &r : rows) {
            if (!r.optimal) {
                stopped = &r;
                break;
            }
        }
        std::printf("%s\n", proof_text(*stopped).c_str());
    }
}

void print_exact(spn::statistic kind, const spn::round_exact &e, unsigned width) {
    const bool diff = is_characteristic(kind);
    const double root = diff ? 1 : 0.5;
    const char *value = diff ? "probability" : "squared correlation";
    const auto as_power = [root](double v) {
        return v > 0
                   ? power_text(std::log2(v)) + " (weight " + bits_text(-root * std::log2(v)) + ")"
                   : std::string("0");
    };
    if (e.keys_given) {
        std::printf("  exact, over all %s inputs under the round keys given: %s %s = %.6g\n",
                    grouped(std::uint64_t{1} << width).c_str(), value, as_power(e.value).c_str(),
                    e.value);
    } else if (!e.sampled) {
        std::printf("  exact, over all %s inputs, its mean over every one of %s keys: %s %s = "
                    "%.6g\n",
                    grouped(std::uint64_t{1} << width).c_str(), grouped(e.keys_counted).c_str(),
                    value, as_power(e.value).c_str(), e.value);
    } else {
        std::printf("  exact over all %s inputs, its mean over %s keys drawn from seed %llu: %s "
                    "%.6g, 95 %% interval %.6g to %.6g\n",
                    grouped(std::uint64_t{1} << width).c_str(), grouped(e.keys_counted).c_str(),
                    static_cast<unsigned long long>(e.seed), value, e.value, e.low, e.high);
    }
}

void print_cluster(const command_setup &s, spn::statistic kind, const spn::cluster_result &c,
                   const spn::search_result &best, const spn::round_exact *exact) {
    const bool diff = is_characteristic(kind);
    const unsigned w = s.net.width;
    const double lightest = spn::weight_bits(c.lightest);
    std::printf("\nthe cluster from %s to %s over %u rounds: every %s between them of weight %s "
                "to %s (the best + %s)\n",
                block_hex(w, best.trail.round[0].in).c_str(),
                block_hex(w, best.trail.output).c_str(), best.rounds,
                diff ? "characteristic" : "linear trail", bits_text(lightest).c_str(),
                bits_text(lightest + c.window).c_str(), bits_text(c.window).c_str());
    std::printf("  %s %s%s:", count_text(c.trails).c_str(),
                diff ? "characteristic" : "linear trail", c.trails == 1 ? "" : "s");
    for (std::size_t i = 0; i < c.by_weight.size(); ++i) {
        std::printf("%s %s of weight %s", i == 0 ? "" : ",",
                    count_text(c.by_weight[i].trails).c_str(),
                    bits_text(spn::weight_bits(c.by_weight[i].weight)).c_str());
    }
    std::printf("\n");
    const double one = spn::weight_bits(best.trail.weight);
    if (diff) {
        std::printf("  the differential's probability, their sum: %s = %.6g (weight %s), against "
                    "the best characteristic's %s\n",
                    power_text(std::log2(c.sum)).c_str(), c.sum,
                    bits_text(-std::log2(c.sum)).c_str(), power_text(-one).c_str());
    } else {
        std::printf("  the hull's potential, their squared correlations summed: %s = %.6g (weight "
                    "%s), against the best trail's %s\n",
                    power_text(std::log2(c.sum)).c_str(), c.sum,
                    bits_text(-0.5 * std::log2(c.sum)).c_str(), power_text(-2 * one).c_str());
    }
    if (!c.complete) {
        std::printf("  not complete: the limit stopped the count, and the sum is a part of the "
                    "whole\n");
    }
    if (exact != nullptr) {
        print_exact(kind, *exact, w);
    }
}

// The check once the network is read: R within its S-layers.
bool rounds_fit(const command_setup &s) {
    const unsigned layers = spn::s_layer_count(s.net);
    if (s.network_files.rounds <= layers) {
        return true;
    }
    report("--rounds " + s.network_files.rounds_text,
           network_title(s) + " has " +
               (layers == 0 ? "no S-layer"
                            : std::to_string(layers) + " S-layer" + (layers == 1 ? "" : "s") +
                                  ": give 1 to " + std::to_string(layers)));
    return false;
}

} // namespace

std::shared_ptr<round_search_options> add_round_search_options(CLI::App &cmd,
                                                               command_setup &setup) {
    auto o = std::make_shared<round_search_options>();
    setup.network_files.rounds_of_any = true;
    o->rounds = cmd.get_option("--rounds");
    o->rounds->description("the best trail over the network's first R rounds (an S-layer and the "
                           "P-layers after it; any network, present80 and the other real ciphers "
                           "cut to R rounds the same), round keys taken independent");
    cmd.add_flag("--table", o->table,
                 "with --rounds: the best weight for every round count 1 to R, and its time")
        ->needs(o->rounds);
    CLI::Option *cluster =
        cmd.add_flag("--cluster", o->cluster,
                     "with --rounds: every trail between the best one's ends within the window "
                     "of its weight, their probabilities (squared correlations) summed")
            ->needs(o->rounds);
    cmd.add_option("--window", o->window_text,
                   "with --cluster: the trails up to W bits heavier than the best (default 10)")
        ->type_name("W")
        ->needs(cluster);
    cmd.add_option("--threads", o->threads_text,
                   "with --rounds: search on N threads (default 0: one for each core)")
        ->type_name("N")
        ->needs(o->rounds);
    cmd.add_option("--limit-seconds", o->seconds_text,
                   "with --rounds: stop the search after S seconds, with the bound proved so far")
        ->type_name("S")
        ->needs(o->rounds);
    cmd.add_option("--limit-nodes", o->nodes_text,
                   "with --rounds: stop the search after N nodes, with the bound proved so far")
        ->type_name("N")
        ->needs(o->rounds);
    return o;
}

void check_round_search_options(round_search_options &o) {
    if (!o.window_text.empty() && (!parse_positive(o.window_text, &o.window) || o.window < 0)) {
        throw CLI::ValidationError("--window", o.window_text +
                                                   " is not a window: give a number of bits, 0 "
                                                   "or more");
    }
    std::uint64_t threads = 0;
    if (!o.threads_text.empty() && !parse_decimal(o.threads_text, 1024, &threads)) {
        throw CLI::ValidationError("--threads", o.threads_text +
                                                    " is not a number of threads: give 0 (one "
                                                    "for each core) to 1024");
    }
    o.search.threads = static_cast<unsigned>(threads);
    double seconds = 0;
    if (!o.seconds_text.empty()) {
        if (!parse_positive(o.seconds_text, &seconds) || seconds <= 0) {
            throw CLI::ValidationError("--limit-seconds", o.seconds_text +
                                                              " is not a time: give a number of "
                                                              "seconds more than 0");
        }
        o.search.limit.seconds = seconds;
    }
    std::uint64_t nodes = 0;
    if (!o.nodes_text.empty()) {
        if (!parse_decimal(o.nodes_text, UINT64_MAX, &nodes) || nodes == 0) {
            throw CLI::ValidationError("--limit-nodes",
                                       o.nodes_text + " is not a number of nodes: give 1 or more");
        }
        o.search.limit.nodes = nodes;
    }
}

bool round_search_asked(const command_setup &s) {
    return !s.network_files.rounds_text.empty();
}

int run_round_search(const round_search_options &o, spn::statistic kind, const command_setup &s) {
    if (!rounds_fit(s)) {
        return 2;
    }
    const spn::network &n = s.net;
    const unsigned rounds = s.network_files.rounds;
    spn::round_model m;
    if (!spn::network_round_model(n, rounds, m) ||
        spn::check_search(m, rounds, o.search) != spn::search_problem::none) {
        report(network_label(s),
               std::string("the search request: ") +
                   spn::search_problem_text(spn::check_search(m, rounds, o.search)));
        return 1;
    }
    const spn::round_search_run run = spn::run_round_search(
        n, m, kind, rounds, o.cluster, o.window, s.keys_given ? s.keys : nullptr, o.search);
    const spn::search_result &best = run.best;
    if (!s.picture.empty() && best.found && !draw_round_trail(s, kind, best)) {
        return 1;
    }
    if (s.json) {
        results::json head =
            results::cipher_name(network_label(s), s.network_files.network.empty());
        std::printf("%s\n",
                    results::round_run_json(head, n.width, kind, run, o.table).dump().c_str());
        return 0;
    }
    std::printf("%s of the %s\n",
                is_characteristic(kind) ? "differential characteristics" : "linear trails",
                describe_network(s).c_str());
    std::printf("over %u round%s: S-layer%s 1%s%s, each with the P-layers after it, the round "
                "keys taken independent\n",
                rounds, rounds == 1 ? "" : "s", rounds == 1 ? "" : "s", rounds == 1 ? "" : " to ",
                rounds == 1 ? "" : std::to_string(rounds).c_str());
    std::printf("weight: -log2 of the %s\n",
                is_characteristic(kind) ? "probability (the product of DDT count / 16 over the "
                                          "active S-boxes)"
                                        : "correlation's magnitude (the product of LAT entry / 8 "
                                          "over the active S-boxes)");
    if (o.table) {
        print_round_table(kind, run.rows);
        std::printf("\nover %u rounds, ", rounds);
    }
    print_result(s, kind, best);
    if (run.clustered) {
        print_cluster(s, kind, run.cluster, best, run.with_exact ? &run.exact : nullptr);
    }
    return 0;
}

} // namespace lab
