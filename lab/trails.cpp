// spnlab differential and spnlab linear, one command on two statistics: the best trails through
// every S-layer but the last, printed with their S-boxes, the predicted value beside the exact
// one (under the keys given) or its mean over keys, in text or JSON, and the best one drawn.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "lab.hpp"
#include "picture.hpp"
#include "rounds.hpp"
#include "study/trails.hpp"

namespace lab {

namespace {

struct trail_options {
    spn::statistic kind;
    block_argument input; // --input-difference A or --input-mask A
    std::string top_text;
    unsigned top = 20;
    std::shared_ptr<round_search_options> rounds; // --rounds R and its options
};

bool differential(const trail_options &o) {
    return o.kind == spn::statistic::differential;
}

// The round keys of a mask as "K1, K2 and K4".
std::string key_list(const spn::network &n, unsigned mask) {
    std::vector<std::string> names;
    for (const unsigned k : spn::bit_positions(mask)) {
        names.push_back(n.key_names[k]);
    }
    return listed(names);
}

// An S-box's entry as the tables print it: "8/16" for a DDT count, "+4" for a LAT entry.
std::string entry_text(spn::statistic kind, int entry) {
    char s[16];
    if (kind == spn::statistic::differential) {
        std::snprintf(s, sizeof s, "%d/16", entry);
    } else {
        std::snprintf(s, sizeof s, "%+d", entry);
    }
    return s;
}

void print_trail(const trail_options &o, const command_setup &s, unsigned rank, const spn::trail &t,
                 const std::string &value_note) {
    const spn::network &n = s.net;
    std::printf("%2u  %s -> %s  %s = %s = %.6g%s\n", rank, block_hex(n.width, t.input).c_str(),
                block_hex(n.width, t.output).c_str(), differential(o) ? "p" : "bias",
                fraction_text(t.numerator, t.denominator_log2).c_str(),
                differential(o) ? t.probability : t.bias, value_note.c_str());
    for (unsigned r = 0; r < t.layers; ++r) {
        std::printf("      layer %u  %s ", r + 1, block_hex(n.width, t.at_layer[r]).c_str());
        for (unsigned i = 0; i < t.sbox_count; ++i) {
            const spn::trail_sbox &b = t.sboxes[i];
            if (b.layer == r + 1) {
                std::printf(" S%u.%u %X->%X %s", b.layer, b.position, b.in, b.out,
                            entry_text(t.kind, b.entry).c_str());
            }
        }
        std::printf("\n");
    }
}

// The picture of the best trail: its value at every step along the network.
bool draw_best(const command_setup &s, const spn::trail &t) {
    trace_picture p{};
    trail_picture(s.net, t, p);
    std::copy(std::begin(s.keys), std::end(s.keys), p.keys);
    p.title = describe_network(s);
    p.last_note = "the last S-layer's input";
    return write_trace_picture(s.picture, p);
}

int run_trails(const trail_options &o, const command_setup &s) {
    const spn::network &n = s.net;
    if (round_search_asked(s)) {
        return run_round_search(*o.rounds, o.kind, s);
    }
    if (!spn::exact_width(n)) {
        // the lists of trails go with their exact values over every block
        report(network_label(s),
               std::to_string(n.width) + "-bit blocks: give --rounds R (1 to " +
                   std::to_string(spn::s_layer_count(n)) + ") for the best " +
                   (differential(o) ? "characteristic" : "linear trail") +
                   " over the first R rounds; without it, the lists of the best with their exact " +
                   (differential(o) ? "probabilities" : "biases") +
                   " over every block take networks of at most 16 bits");
        return 2;
    }
    const unsigned end = spn::distinguisher_end(n);
    spn::trail_query q;
    q.input = o.input.values.empty() ? nullptr : &o.input.values.front();
    q.top = o.top;
    const std::vector<spn::trail> trails = spn::best_trails(n, o.kind, end, q);
    // The trails cross every S-layer but the last, or none in a network without one.
    const unsigned s_layers = spn::s_layer_count(n);
    const unsigned crossed = s_layers == 0 ? 0 : s_layers - 1;
    if (!s.picture.empty() && !trails.empty() && !draw_best(s, trails.front())) {
        return 1;
    }
    // The exact values under the keys given, or their mean over keys.
    std::vector<double> exact;
    spn::key_mean mean{};
    if (s.keys_given) {
        exact = spn::exact_values(n, end, s.keys, trails);
    } else {
        mean =
            spn::mean_over_keys(n, end, trails, spn::default_mean_sample, spn::default_mean_seed);
    }
    if (s.json) {
        const results::json json =
            s.keys_given
                ? results::trails_json(cipher_json(s), n, o.kind, trails, s.keys, exact, nullptr)
                : results::trails_json(
                      results::cipher_name(network_label(s), s.network_files.network.empty()), n,
                      o.kind, trails, mean);
        std::printf("%s\n", json.dump().c_str());
        return 0;
    }
    std::printf("%s of the %s\n",
                differential(o) ? "differential characteristics" : "linear trails",
                describe_network(s).c_str());
    if (s_layers == 0) {
        std::printf("through all %u steps: with no S-layer in the network, every %s\n",
                    n.step_count,
                    differential(o) ? "characteristic holds with probability 1"
                                    : "trail has bias 1/2 or -1/2 (its key bits decide which)");
    } else {
        std::printf("through %u of its %u S-layer%s, every one but the last: the distinguisher "
                    "of the last-round attack\n",
                    crossed, s_layers, s_layers == 1 ? "" : "s");
    }
    if (differential(o)) {
        std::printf("p: the product of DDT count / 16 over the active S-boxes (Sr.j: S-layer r, "
                    "nibble j, 0 the lowest)\n");
    } else {
        std::printf("bias: 2^(n-1) times the product of LAT / 16 over the n active S-boxes (the "
                    "piling-up lemma;\nSr.j: S-layer r, nibble j, 0 the lowest)\n");
    }
    if (s.keys_given) {
        std::printf("exact: over all %s inputs under the round keys given\n",
                    grouped(std::uint64_t{1} << n.width).c_str());
    } else if (spn::keys_that_matter(n, end) == 0) {
        std::printf("mean: the exact %s, the same under every key (no round key is mixed in "
                    "before an S-layer\nof the steps searched)\n",
                    differential(o) ? "probability" : "|bias|");
    } else if (!mean.sampled) {
        std::printf("mean: the exact %s averaged over every value of %s (%s keys), an exact "
                    "mean\n",
                    differential(o) ? "probability" : "|bias|",
                    key_list(n, spn::keys_that_matter(n, end)).c_str(),
                    grouped(mean.keys_counted).c_str());
    } else {
        std::printf("mean: the exact %s averaged over %s keys drawn from seed %llu (too many key "
                    "bits matter\nto take them all), a measured mean; [low, high]: its 95 %% "
                    "interval, mean +- 1.96 s / sqrt(%s),\ns the standard deviation of the %s "
                    "values\n",
                    differential(o) ? "probability" : "|bias|", grouped(mean.keys_counted).c_str(),
                    static_cast<unsigned long long>(mean.seed), grouped(mean.keys_counted).c_str(),
                    grouped(mean.keys_counted).c_str());
    }
    // The best top, or all there are when the search found fewer.
    char how_many[32];
    std::snprintf(how_many, sizeof how_many, trails.size() < o.top ? "all %zu" : "the best %zu",
                  trails.size());
    if (q.input != nullptr) {
        std::printf("from %s %s, %s:\n", differential(o) ? "input difference" : "input mask",
                    block_hex(n.width, *q.input).c_str(), trails.empty() ? "none" : how_many);
    } else {
        std::printf("%s:\n", trails.empty() ? "none" : how_many);
    }
    if (trails.empty()) {
        std::printf("  no %s goes through every S-layer\n",
                    differential(o) ? "difference" : "mask");
    }
    for (std::size_t i = 0; i < trails.size(); ++i) {
        char note[200];
        if (s.keys_given) {
            std::snprintf(note, sizeof note, "   exact %.6g", exact[i]);
        } else if (mean.sampled) {
            std::snprintf(note, sizeof note, "   mean %.6g [%.6g, %.6g]", mean.values[i],
                          mean.estimates[i].low, mean.estimates[i].high);
        } else {
            std::snprintf(note, sizeof note, "   mean %.6g", mean.values[i]);
        }
        print_trail(o, s, static_cast<unsigned>(i + 1), trails[i], note);
        if (!differential(o)) {
            const std::string bits = key_bits_text(n, trails[i], "none");
            if (s.keys_given) {
                std::printf("      key bits: %s = %u\n", bits.c_str(),
                            spn::key_parity(n, trails[i], s.keys));
            } else {
                std::printf("      key bits: %s\n", bits.c_str());
            }
        }
    }
    return 0;
}

// The options both commands take: --input-difference A (--input-mask A for linear trails) and
// --top N.
command_run define_trails(CLI::App &cmd, command_setup &setup, spn::statistic kind) {
    auto o = std::make_shared<trail_options>();
    o->kind = kind;
    const bool diff = differential(*o);
    o->input = {.name = diff ? "--input-difference" : "--input-mask",
                .what = diff ? "difference" : "mask",
                .refusal = block_refusal::nonzero_of_width,
                .named = true};
    o->rounds = add_round_search_options(cmd, setup);
    add_block_argument(cmd, setup, o->input,
                       diff ? "only the characteristics from this input difference"
                            : "only the trails from this input mask")
        ->type_name("A")
        ->excludes(o->rounds->rounds);
    cmd.add_option("--top", o->top_text, std::string("list this many (default 20, at most 1000)"))
        ->type_name("N")
        ->excludes(o->rounds->rounds);
    setup.check = [o] {
        check_round_search_options(*o->rounds);
        std::uint64_t top = 20;
        if (!o->top_text.empty() && (!parse_decimal(o->top_text, 1000, &top) || top == 0)) {
            throw CLI::ValidationError("--top", o->top_text + " is not a number from 1 to 1000");
        }
        o->top = static_cast<unsigned>(top);
    };
    return [o](const command_setup &s) { return run_trails(*o, s); };
}

command_run define_differential(CLI::App &cmd, command_setup &setup) {
    return define_trails(cmd, setup, spn::statistic::differential);
}

command_run define_linear(CLI::App &cmd, command_setup &setup) {
    return define_trails(cmd, setup, spn::statistic::linear);
}

} // namespace

const command differential_command{.name = "differential",
                                   .summary = "the best differential characteristics, "
                                              "predicted and exact; with --rounds, the optimal "
                                              "one over R rounds of any network",
                                   .reads_config = true,
                                   .key_optional = true,
                                   .network = true,
                                   .json = true,
                                   .picture = "the best one along the network",
                                   .define = define_differential};

const command linear_command{.name = "linear",
                             .summary = "the best linear trails, piling-up and exact biases; with "
                                        "--rounds, the optimal one over R rounds of any network",
                             .reads_config = true,
                             .key_optional = true,
                             .network = true,
                             .json = true,
                             .picture = "the best one along the network",
                             .define = define_linear};

} // namespace lab
