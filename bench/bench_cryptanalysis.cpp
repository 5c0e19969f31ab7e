// Speed of the cryptanalysis on Heys' cipher and on 5-round PRESENT-80: the search for the best
// characteristics and linear trails over every input, the last-round attacks on 5,000 chosen pairs
// and on 10,000 known pairs, and the full attacks; and the same searches and attack as spnlab
// --json and the Python module compute them, with the trails' exact values (or means over keys),
// the attack's trail chosen, and each result put into JSON (bench/python_calls.py times the
// module's calls beside these).
#include <benchmark/benchmark.h>

#include <vector>

#include "results/json.hpp"
#include "study/full_attack.hpp"
#include "study/keygen.hpp"

namespace {

const spn::block heys_keys[5] = {0x0DD7, 0x661C, 0x2A02, 0x29CB, 0x21DA};

spn::network heys() {
    spn::network n;
    spn::heys_network(n);
    return n;
}

void bm_best_trails(benchmark::State &state) {
    const spn::network n = heys();
    const auto kind = state.range(0) == 0 ? spn::statistic::differential : spn::statistic::linear;
    for (auto _ : state) {
        const std::vector<spn::trail> t =
            spn::best_trails(n, kind, spn::distinguisher_end(n), {.top = 20});
        benchmark::DoNotOptimize(t.data());
    }
}

// The pairs of an attack: chosen pairs (x, x ^ 0x0B00) or known random plaintexts, through
// the network, and the last round the attack takes.
struct attack_input {
    spn::network n;
    spn::last_round r;
    spn::trail t;
    std::vector<spn::block> plain;
    std::vector<spn::block> cipher;
};

attack_input input_of(spn::statistic kind, std::size_t pairs) {
    attack_input a{heys(), {}, {}, {}, {}};
    unsigned end = 0;
    spn::attack_shape(a.n, &end, a.r);
    const spn::block input = 0x0B00;
    const spn::block output = kind == spn::statistic::differential ? 0x0606 : 0x0505;
    a.t = spn::best_trails(a.n, kind, a.r.s_step, {.input = &input, .output = &output, .top = 1})
              .front();
    if (kind == spn::statistic::differential) {
        a.plain = spn::chosen_plaintexts(a.n, input, pairs, 1);
    } else {
        std::uint64_t state = 1;
        for (std::size_t i = 0; i < pairs; ++i) {
            a.plain.push_back(static_cast<spn::block>(spn::splitmix64(state) & 0xFFFF));
        }
    }
    for (const spn::block x : a.plain) {
        a.cipher.push_back(spn::run_network(a.n, spn::direction::encipher, x, heys_keys));
    }
    return a;
}

void bm_differential_attack(benchmark::State &state) {
    const attack_input a = input_of(spn::statistic::differential, 5000);
    for (auto _ : state) {
        const spn::attack_result r =
            spn::differential_attack(a.n, a.r, a.t, a.cipher.data(), a.plain.size() / 2);
        benchmark::DoNotOptimize(r.candidates.data());
    }
}

void bm_linear_attack(benchmark::State &state) {
    const attack_input a = input_of(spn::statistic::linear, 10000);
    for (auto _ : state) {
        const spn::attack_result r =
            spn::linear_attack(a.n, a.r, a.t, a.plain.data(), a.cipher.data(), a.plain.size());
        benchmark::DoNotOptimize(r.candidates.data());
    }
}

void bm_full_differential(benchmark::State &state) {
    const spn::network n = heys();
    const spn::oracle encipher = [&n](spn::block x) {
        return spn::run_network(n, spn::direction::encipher, x, heys_keys);
    };
    for (auto _ : state) {
        const spn::full_result f = spn::full_differential(n, encipher, 16, 1);
        benchmark::DoNotOptimize(f.keys);
    }
}

void bm_full_linear(benchmark::State &state) {
    const attack_input a = input_of(spn::statistic::linear, 20000);
    for (auto _ : state) {
        const spn::full_result f =
            spn::full_linear(a.n, a.plain.data(), a.cipher.data(), a.plain.size());
        benchmark::DoNotOptimize(f.keys);
    }
}

// The 20 best trails with their exact values under the keys (range 1: 1) or their means over a
// sample of keys (0), in JSON: spnlab differential --json and spn.differential.
void bm_trails_json(benchmark::State &state) {
    const spn::network n = heys();
    const auto kind = state.range(0) == 0 ? spn::statistic::differential : spn::statistic::linear;
    const bool exact = state.range(1) == 1;
    const unsigned end = spn::distinguisher_end(n);
    for (auto _ : state) {
        const std::vector<spn::trail> t = spn::best_trails(n, kind, end, {.top = 20});
        const results::json j =
            exact ? results::trails_json(results::cipher_header(n, heys_keys, "heys", false), n,
                                         kind, t, heys_keys,
                                         spn::exact_values(n, end, heys_keys, t), nullptr)
                  : results::trails_json(results::cipher_name("heys", false), n, kind, t,
                                         spn::mean_over_keys(n, end, t, spn::default_mean_sample,
                                                             spn::default_mean_seed));
        benchmark::DoNotOptimize(j.size());
    }
}

// The differential attack on 5000 chosen pairs with its trail chosen, 0x0B00 -> 0x0606, in JSON:
// spnlab attack --differential 0x0B00 --target 0x0606 --json and spn.differential_attack.
void bm_attack_json(benchmark::State &state) {
    const attack_input a = input_of(spn::statistic::differential, 5000);
    spn::attack_plan plan{};
    spn::plan_attack(a.n, spn::statistic::differential, plan);
    const spn::block input = 0x0B00;
    const spn::block output = 0x0606;
    for (auto _ : state) {
        spn::trail t{};
        spn::choose_trail(a.n, plan, &input, &output, t);
        const results::json j = results::attack_json(
            a.n, spn::attack_pairs(a.n, plan, t, a.plain.data(), a.cipher.data(), a.plain.size()),
            "heys");
        benchmark::DoNotOptimize(j.size());
    }
}

// PRESENT-80 cut to 5 rounds under the lesson's master key: the trail the attack takes (range
// 0: differential, 1: linear), chosen, then the attack on 65,536 chosen pairs or 524,288 known
// plaintexts (2^16 guesses); and the full differential attack to the master key.
struct present_input {
    spn::network n;
    spn::attack_plan plan;
    spn::trail t;
    spn::block keys[spn::max_round_keys];
    std::vector<spn::block> plain;
    std::vector<spn::block> cipher;
};

present_input present_of(spn::statistic kind) {
    present_input a{};
    spn::cipher_network("present80", 5, a.n);
    const std::uint8_t master[10] = {0xC1, 0x5C, 0x02, 0x89, 0xEC, 0x2D, 0x0A, 0x91, 0x67, 0xEC};
    spn::schedule_keys(a.n, master, a.keys);
    spn::plan_attack(a.n, kind, a.plan);
    spn::choose_trail(a.n, a.plan, nullptr, nullptr, a.t);
    a.plain = kind == spn::statistic::differential
                  ? spn::chosen_plaintexts(a.n, a.t.input, 65536, 1)
                  : spn::known_plaintexts(a.n, 524288, 1);
    for (const spn::block x : a.plain) {
        a.cipher.push_back(spn::run_network(a.n, spn::direction::encipher, x, a.keys));
    }
    return a;
}

void bm_present_trail(benchmark::State &state) {
    const present_input a =
        present_of(state.range(0) == 0 ? spn::statistic::differential : spn::statistic::linear);
    for (auto _ : state) {
        spn::trail t{};
        spn::choose_trail(a.n, a.plan, nullptr, nullptr, t);
        benchmark::DoNotOptimize(t.probability);
    }
}

void bm_present_attack(benchmark::State &state) {
    const present_input a =
        present_of(state.range(0) == 0 ? spn::statistic::differential : spn::statistic::linear);
    for (auto _ : state) {
        const spn::attack_result r =
            spn::attack_pairs(a.n, a.plan, a.t, a.plain.data(), a.cipher.data(), a.plain.size());
        benchmark::DoNotOptimize(r.candidates.data());
    }
}

void bm_present_full(benchmark::State &state) {
    const present_input a = present_of(spn::statistic::differential);
    const spn::oracle encipher = [&a](spn::block x) {
        return spn::run_network(a.n, spn::direction::encipher, x, a.keys);
    };
    for (auto _ : state) {
        const spn::full_result f = spn::full_differential(a.n, encipher, 16, 1);
        benchmark::DoNotOptimize(f.keys);
    }
}

BENCHMARK(bm_best_trails)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_present_trail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_present_attack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_present_full)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bm_trails_json)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(bm_attack_json)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_differential_attack)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_linear_attack)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_full_differential)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_full_linear)->Unit(benchmark::kMillisecond);

} // namespace
