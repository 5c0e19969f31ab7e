// Differential and linear cryptanalysis from Python: the best trails (spnlab differential and
// linear), chosen and known plaintexts, the last-round attacks on pairs and the full attacks
// (spnlab attack --differential, --linear, --full).
#include <functional>

#include "python/module.hpp"
#include "results/values.hpp"
#include "study/full_attack.hpp"
#include "study/lastround.hpp"
#include "study/trail_search.hpp"

namespace spnpy {

namespace {

// The most trails a search lists, and the most pairs drawn, as spnlab takes them.
constexpr std::uint64_t max_top = 1000;
constexpr std::uint64_t default_top = 20;
constexpr std::uint64_t max_pairs = std::uint64_t{1} << 20;

// The lists of the best trails through every S-layer but the last (spnlab differential and
// linear), or with rounds= the best trail over the first R rounds (--rounds R).
py::object trails(const network_object &n, spn::statistic kind, const py::handle &input,
                  const py::handle &top, const py::object &key, const py::object &keys,
                  const round_request &r) {
    const bool diff = kind == spn::statistic::differential;
    if (round_search_asked(r)) {
        if (!input.is_none()) {
            refuse("input= lists the trails from one value; rounds= searches from any");
        }
        if (std::uint64_t t = 0; !unsigned_of(top, &t) || t != default_top) {
            refuse("top= goes with the lists of trails, not with rounds=");
        }
        return round_search(n, kind, r, keys_of(n, key, keys, false));
    }
    refuse_round_options(r);
    if (!spn::exact_width(n.net)) {
        // the lists of trails go with their exact values over every block
        refuse(n.label + ": " + std::to_string(n.net.width) + "-bit blocks: give rounds=R (1 to " +
               std::to_string(spn::s_layer_count(n.net)) + ") for the best " +
               (diff ? "characteristic" : "linear trail") +
               " over the first R rounds; without it, the lists of the best with their exact " +
               (diff ? "probabilities" : "biases") + " over every block take networks of at " +
               "most 16 bits");
    }
    spn::block from = 0;
    spn::trail_query q;
    q.input =
        optional_block(n, input, diff ? "difference" : "mask", from, refusal::nonzero_of_width);
    q.top = static_cast<unsigned>(count_of(top, "", max_top));
    const round_keys k = keys_of(n, key, keys, false);
    results::json j;
    {
        py::gil_scoped_release unlocked;
        const unsigned end = spn::distinguisher_end(n.net);
        const std::vector<spn::trail> found = spn::best_trails(n.net, kind, end, q);
        if (k.given) {
            j = results::trails_json(head_of(n, k), n.net, kind, found, k.keys,
                                     spn::exact_values(n.net, end, k.keys, found), nullptr);
        } else {
            j = results::trails_json(name_of(n), n.net, kind, found,
                                     spn::mean_over_keys(n.net, end, found,
                                                         spn::default_mean_sample,
                                                         spn::default_mean_seed));
        }
    }
    return to_python(j);
}

py::object differential(const network_object &n, const py::object &input, const py::object &top,
                        const py::object &key, const py::object &keys, const py::object &rounds,
                        bool table, bool cluster, const py::object &window,
                        const py::object &threads, const py::object &limit_seconds,
                        const py::object &limit_nodes) {
    return trails(n, spn::statistic::differential, input, top, key, keys,
                  {rounds, table, cluster, window, threads, limit_seconds, limit_nodes});
}

py::object linear(const network_object &n, const py::object &input, const py::object &top,
                  const py::object &key, const py::object &keys, const py::object &rounds,
                  bool table, bool cluster, const py::object &window, const py::object &threads,
                  const py::object &limit_seconds, const py::object &limit_nodes) {
    return trails(n, spn::statistic::linear, input, top, key, keys,
                  {rounds, table, cluster, window, threads, limit_seconds, limit_nodes});
}

py::array chosen_plaintexts(const network_object &n, const py::object &difference,
                            const py::object &pairs, const py::object &seed) {
    const spn::block d = block_of(n, difference, "difference", refusal::nonzero);
    const std::uint64_t count = count_of(pairs, "pairs", max_pairs);
    return array_of(n, spn::chosen_plaintexts(n.net, d, count, seed_of(seed)));
}

py::array known_plaintexts(const network_object &n, const py::object &count,
                           const py::object &seed) {
    const std::uint64_t blocks = count_of(count, "plaintexts", 2 * max_pairs);
    return array_of(n, spn::known_plaintexts(n.net, blocks, seed_of(seed)));
}

// The plaintexts and ciphertexts of an attack, checked as spnlab checks its files of pairs:
// one length, some pairs, and for chosen pairs pairs that differ by the trail's input.
void check_pairs(const network_object &n, const std::vector<spn::block> &plain,
                 const std::vector<spn::block> &cipher, const spn::block *difference) {
    if (plain.size() != cipher.size()) {
        refuse("cipher: " + std::to_string(cipher.size()) + " blocks, but plain has " +
               std::to_string(plain.size()) + ": a ciphertext is as long as its plaintext");
    }
    if (plain.empty()) {
        refuse("plain: no block: the attack needs pairs");
    }
    if (difference == nullptr) {
        return;
    }
    if (plain.size() % 2 != 0) {
        refuse("plain: " + std::to_string(plain.size()) +
               " blocks, an odd number: chosen plaintexts come in pairs");
    }
    const unsigned w = n.net.width;
    // One pass without a branch (the bits in which any pair differs from the difference), and
    // a second to find the pair only when one does.
    const spn::block d = *difference;
    spn::block off = 0;
    for (std::size_t i = 0; i < plain.size(); i += 2) {
        off |= plain[i] ^ plain[i + 1] ^ d;
    }
    for (std::size_t i = 0; off != 0 && i < plain.size(); i += 2) {
        const auto between = static_cast<spn::block>(plain[i] ^ plain[i + 1]);
        if (between != *difference) {
            refuse("plain: pair " + std::to_string(i / 2 + 1) + " (blocks " +
                   std::to_string(i + 1) + " and " + std::to_string(i + 2) + ") differs by " +
                   results::block_hex(w, between) + ", not by " +
                   results::block_hex(w, *difference) + " (spn.chosen_plaintexts(net, " +
                   results::block_hex(w, *difference) + ", ...) makes such pairs)");
        }
    }
}

// The last-round attack, or Matsui's first algorithm, on pairs of blocks, from the trail asked
// for (from input to output, each any when null). The refusals are C++ exceptions until the
// call returns, so that they may be made with the interpreter's lock released.
py::object attack(const network_object &n, spn::statistic kind, const py::handle &plain,
                  const py::handle &cipher, const spn::block *input, const spn::block *output) {
    const bool diff = kind == spn::statistic::differential;
    refuse_wide(n, results::wide_attacks);
    const std::vector<spn::block> x = blocks_of(n, plain, "plain");
    const std::vector<spn::block> y = blocks_of(n, cipher, "cipher");
    results::json j;
    {
        py::gil_scoped_release unlocked;
        spn::attack_plan plan{};
        if (!spn::plan_attack(n.net, kind, plan)) {
            refuse(n.label + ": " + results::no_last_round(n.net, true));
        }
        spn::trail t{};
        if (!spn::choose_trail(n.net, plan, input, output, t)) {
            refuse(n.label + ": " + results::no_trail(diff, n.net.width, input, output));
        }
        check_pairs(n, x, y, diff ? &t.input : nullptr);
        if (plan.algorithm == spn::attack_algorithm::parity) {
            const spn::parity_result p = spn::linear_parity(n.net, t, x.data(), y.data(), x.size());
            j = results::parity_attack_json(n.net, t, p, n.label);
        } else {
            const spn::attack_result a =
                spn::attack_pairs(n.net, plan, t, x.data(), y.data(), x.size());
            j = results::attack_json(n.net, a, n.label);
        }
    }
    return to_python(j);
}

py::object differential_attack(const network_object &n, const py::object &plain,
                               const py::object &cipher, const py::object &difference,
                               const py::object &target) {
    const spn::block input = block_of(n, difference, "difference", refusal::nonzero);
    spn::block storage = 0;
    const spn::block *output = optional_block(n, target, "difference", storage);
    return attack(n, spn::statistic::differential, plain, cipher, &input, output);
}

py::object linear_attack(const network_object &n, const py::object &plain, const py::object &cipher,
                         const py::object &input_mask, const py::object &output_mask) {
    spn::block a = 0;
    spn::block b = 0;
    const spn::block *input = optional_block(n, input_mask, "mask", a);
    const spn::block *output = optional_block(n, output_mask, "mask", b);
    return attack(n, spn::statistic::linear, plain, cipher, input, output);
}

py::object full_differential(const network_object &n, const py::object &key, const py::object &keys,
                             const py::object &seed) {
    refuse_wide(n, results::wide_attacks);
    const round_keys k = keys_of(n, key, keys, true);
    const std::uint64_t s = seed_of(seed);
    results::json j;
    {
        py::gil_scoped_release unlocked;
        // The oracle: the network under keys the attack never reads.
        const spn::oracle encipher = [&n, &k](spn::block x) {
            return spn::run_network(n.net, spn::direction::encipher, x, k.keys);
        };
        const spn::full_result f =
            spn::full_differential(n.net, encipher, spn::default_pairs_factor, s);
        j = results::full_json(n.net, f, spn::statistic::differential, n.label,
                               spn::is_tool_network(n.net), s);
    }
    return to_python(j);
}

py::object full_linear(const network_object &n, const py::object &plain, const py::object &cipher) {
    refuse_wide(n, results::wide_attacks);
    const std::vector<spn::block> x = blocks_of(n, plain, "plain");
    const std::vector<spn::block> y = blocks_of(n, cipher, "cipher");
    check_pairs(n, x, y, nullptr);
    results::json j;
    {
        py::gil_scoped_release unlocked;
        const spn::full_result f = spn::full_linear(n.net, x.data(), y.data(), x.size());
        j = results::full_json(n.net, f, spn::statistic::linear, n.label,
                               spn::is_tool_network(n.net), 0);
    }
    return to_python(j);
}

} // namespace

void add_cryptanalysis(py::module_ &m) {
    const auto net = py::arg("net");
    const auto key = py::arg("key") = py::none();
    const auto keys = py::arg("keys") = py::none();
    // The search over R rounds: rounds=R and what goes with it, as spnlab's --rounds options.
    const auto rounds = py::arg("rounds") = py::none();
    const auto table = py::arg("table") = false;
    const auto cluster = py::arg("cluster") = false;
    const auto window = py::arg("window") = spn::default_cluster_window;
    const auto threads = py::arg("threads") = 0;
    const auto limit_seconds = py::arg("limit_seconds") = py::none();
    const auto limit_nodes = py::arg("limit_nodes") = py::none();
    m.def("differential", differential, net, py::kw_only(), py::arg("input") = py::none(),
          py::arg("top") = default_top, key, keys, rounds, table, cluster, window, threads,
          limit_seconds, limit_nodes,
          "spnlab differential --json: the best characteristics through every S-layer but the "
          "last (from the input difference given, or any), each with its exact probability "
          "under the keys given, or its mean over keys without them (on a sample of keys with "
          "its 95 % interval, low and high); networks of at most 16 bits.\n\n"
          "With rounds=R, spnlab differential --rounds R [--table] [--cluster] --json, on any "
          "network: the best characteristic over the first R rounds (an S-layer and the "
          "P-layers after it), round keys taken independent, proved optimal unless a limit "
          "stops the search (limit_seconds=S, limit_nodes=N: then the bound proved so far); "
          "table=True the best of every round count 1 to R; cluster=True every characteristic "
          "between the best one's ends up to window= bits heavier (10 unless given), their "
          "probabilities summed, beside the exact probability on 16 bits or fewer (under the "
          "keys given, or its mean over keys); threads=N (0, one for each core, unless given).");
    m.def("linear", linear, net, py::kw_only(), py::arg("input") = py::none(),
          py::arg("top") = default_top, key, keys, rounds, table, cluster, window, threads,
          limit_seconds, limit_nodes,
          "spnlab linear --json: the best linear trails through every S-layer but the last "
          "(from the input mask given, or any), each with its exact bias and key parity under "
          "the keys given, or its mean |bias| over keys without them (on a sample of keys with "
          "its 95 % interval, low and high); networks of at most 16 bits.\n\n"
          "With rounds=R, spnlab linear --rounds R [--table] [--cluster] --json, on any "
          "network: the best linear trail over the first R rounds, as spn.differential's; "
          "cluster=True sums the squared correlations of the hull's trails (its potential).");
    m.def("chosen_plaintexts", chosen_plaintexts, net, py::arg("difference"), py::arg("pairs"),
          py::arg("seed"),
          "The plaintexts spnlab chosen --difference D --pairs N --seed S writes: pairs (x, x ^ "
          "D), x drawn from SplitMix64 started at the seed, as an array of 2N blocks.");
    m.def("known_plaintexts", known_plaintexts, net, py::arg("count"), py::arg("seed"),
          "Known plaintexts: count blocks drawn from SplitMix64 started at the seed.");
    m.def("differential_attack", differential_attack, net, py::arg("plain"), py::arg("cipher"),
          py::arg("difference"), py::kw_only(), py::arg("target") = py::none(),
          "spnlab attack --differential A [--target D] --json: the last-round attack on chosen "
          "pairs (plain[2i], plain[2i + 1]) of difference A and their ciphertexts, every guess "
          "of the target bits counted.");
    m.def("linear_attack", linear_attack, net, py::arg("plain"), py::arg("cipher"), py::kw_only(),
          py::arg("input_mask") = py::none(), py::arg("output_mask") = py::none(),
          "spnlab attack --linear [--input-mask A --output-mask B] --json: Matsui's last-round "
          "attack on known pairs (his first algorithm where no key follows the last S-layer).");
    m.def("full_differential", full_differential, net, py::kw_only(), key, keys,
          py::arg("seed") = py::none(),
          "spnlab attack --full --differential --oracle KEYS --seed S --json: every round key, "
          "round by round, from chosen pairs that an oracle enciphers under the keys given, "
          "which the attack never reads; a fresh seed without one.");
    m.def("full_linear", full_linear, net, py::arg("plain"), py::arg("cipher"),
          "spnlab attack --full --linear --json: every round key, round by round, from known "
          "pairs.");
}

} // namespace spnpy
