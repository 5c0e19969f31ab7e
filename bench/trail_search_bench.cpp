// Speed of the trail searches, as Markdown tables, and their results checked against the
// published ones:
//
//   tables    the best characteristics and linear trails of PRESENT (1 to 31 rounds) and GIFT-64
//             (1 to 28), each row's weight beside the published one (S. Kim, D. Hong, J. Sung
//             and S. Hong, IACR ToSC 2022 issue 2, and the trails they released with it) and its
//             time given the rows before it; then each whole table's time on one thread and on
//             every core
//   clusters  the trails within 10 of the best between its ends, for a few numbers of rounds
//   small     best_trails on Heys' S-box and P-box with 8, 12 and 21 rounds, through every
//             S-layer but the last (spnlab differential and linear): the best trail, the best
//             20, and the best 1000 with their means over 100 keys
//
// Usage: trail_search_bench [--repeat N] [--only tables|clusters|small]
//
// Times are wall times, the median of N runs (default 3); "every core" is every CPU the process
// may use, so that taskset -c 3 times one core. Exits 1 when a weight differs from the
// published one, or a row is not proved optimal.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "study/network.hpp"
#include "study/trail_search.hpp"
#include "study/trails.hpp"

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The CPUs this process may run on (taskset narrows them).
unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return std::max(1U, std::thread::hardware_concurrency());
    }
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const std::uint8_t present_sbox[16] = {12, 5, 6, 11, 9, 0, 10, 13, 3, 14, 15, 8, 4, 7, 1, 2};
const std::uint8_t gift_sbox[16] = {1, 10, 4, 12, 6, 15, 3, 9, 2, 13, 11, 7, 5, 0, 8, 14};

spn::round_model present(unsigned rounds) {
    std::uint8_t perm[64];
    for (unsigned i = 0; i < 64; ++i) {
        perm[i] = static_cast<std::uint8_t>(i == 63 ? 63 : 16 * i % 63);
    }
    return spn::uniform_rounds(64, present_sbox, rounds, perm);
}

spn::round_model gift64(unsigned rounds) {
    std::uint8_t perm[64];
    for (unsigned i = 0; i < 64; ++i) {
        perm[i] = static_cast<std::uint8_t>(4 * (i / 16) + 16 * ((3 * ((i % 16) / 4) + i % 4) % 4) +
                                            i % 4);
    }
    return spn::uniform_rounds(64, gift_sbox, rounds, perm);
}

// The published best weights, from one round on (0: none published).
const double present_differential[] = {2,   4,   8,   12,  20,  24,  28,  32,  36, 41, 46,
                                       52,  56,  62,  66,  70,  74,  78,  82,  86, 90, 96,
                                       100, 106, 110, 116, 120, 124, 128, 132, 136};
const double present_linear[] = {1,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30,
                                 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 0,  0,  0,  0,  0};
const double gift_differential[] = {1.415, 3.415, 7,   11.415, 17,  22.415, 28.415, 38, 42, 48,
                                    52,    58,    62,  68,     72,  78,     82,     88, 92, 98,
                                    102,   108,   112, 118,    122, 128,    132,    138};
const double gift_linear[] = {1,  2,  3,  5,  7,  10, 13, 16, 20, 25, 29, 31, 34, 37,
                              40, 43, 46, 49, 52, 55, 58, 61, 64, 67, 70, 73, 76, 79};

struct table_case {
    const char *name;
    spn::round_model (*model)(unsigned);
    spn::statistic kind;
    unsigned rounds;
    const double *published;
};

const table_case table_cases[] = {
    {"GIFT-64 characteristics", gift64, spn::statistic::differential, 28, gift_differential},
    {"GIFT-64 linear trails", gift64, spn::statistic::linear, 28, gift_linear},
    {"PRESENT characteristics", present, spn::statistic::differential, 31, present_differential},
    {"PRESENT linear trails", present, spn::statistic::linear, 31, present_linear},
};

bool tables(unsigned repeat) {
    bool ok = true;
    const unsigned cores = usable_cpus();
    std::printf("### The best trails, one thread\n\n");
    std::vector<std::vector<spn::search_result>> kept;
    std::vector<double> one_thread;
    for (const table_case &c : table_cases) {
        std::vector<double> totals;
        std::vector<spn::search_result> rows;
        for (unsigned k = 0; k < repeat; ++k) {
            const double start = now();
            rows = spn::best_trail_table(c.model(c.rounds), c.kind, c.rounds, {.threads = 1});
            totals.push_back(now() - start);
        }
        one_thread.push_back(median(totals));
        kept.push_back(rows);
    }
    // the rows side by side: rounds, then weight, published and time for each table
    std::printf("| rounds |");
    for (const table_case &c : table_cases) {
        std::printf(" %s | published | ms |", c.name);
    }
    std::printf("\n|---:|");
    for (std::size_t i = 0; i < std::size(table_cases); ++i) {
        std::printf("---:|---:|---:|");
    }
    std::printf("\n");
    for (unsigned r = 1; r <= 31; ++r) {
        std::printf("| %u |", r);
        for (std::size_t i = 0; i < std::size(table_cases); ++i) {
            const table_case &c = table_cases[i];
            if (r > c.rounds) {
                std::printf(" | | |");
                continue;
            }
            const spn::search_result &row = kept[i][r - 1];
            const double w = spn::weight_bits(row.trail.weight);
            const double p = c.published[r - 1];
            const bool matches = p == 0 || std::fabs(w - p) < 5e-4;
            if (!matches || !row.optimal) {
                ok = false;
            }
            char published[32] = "–";
            if (p != 0) {
                std::snprintf(published, sizeof published, "%g%s", p, matches ? "" : " DIFFERS");
            }
            std::printf(" %.3f%s | %s | %.1f |", w, row.optimal ? "" : " (not proved)", published,
                        row.seconds * 1000);
        }
        std::printf("\n");
    }
    std::printf("\n### Whole tables (median of %u runs)\n\n", repeat);
    std::printf("| table | one thread (s) | %u threads (s) | speed-up | nodes |\n", cores);
    std::printf("|---|---:|---:|---:|---:|\n");
    for (std::size_t i = 0; i < std::size(table_cases); ++i) {
        const table_case &c = table_cases[i];
        std::vector<double> totals;
        for (unsigned k = 0; k < repeat; ++k) {
            const double start = now();
            const auto rows =
                spn::best_trail_table(c.model(c.rounds), c.kind, c.rounds, {.threads = cores});
            totals.push_back(now() - start);
            for (unsigned r = 0; r < c.rounds; ++r) {
                if (!(rows[r].trail.weight == kept[i][r].trail.weight)) {
                    std::printf("%s, %u rounds: %u threads found another weight\n", c.name, r + 1,
                                cores);
                    ok = false;
                }
            }
        }
        std::uint64_t nodes = 0;
        for (const spn::search_result &row : kept[i]) {
            nodes += row.nodes;
        }
        const double many = median(totals);
        std::printf("| %s, rounds 1 to %u | %.3f | %.3f | %.1f | %llu |\n", c.name, c.rounds,
                    one_thread[i], many, one_thread[i] / many,
                    static_cast<unsigned long long>(nodes));
    }
    std::printf("\n");
    return ok;
}

bool clusters() {
    struct cluster_case {
        const char *name;
        spn::round_model (*model)(unsigned);
        spn::statistic kind;
        unsigned rounds;
    };
    const cluster_case cases[] = {
        {"GIFT-64 characteristics", gift64, spn::statistic::differential, 12},
        {"GIFT-64 characteristics", gift64, spn::statistic::differential, 28},
        {"GIFT-64 linear trails", gift64, spn::statistic::linear, 8},
        {"PRESENT characteristics", present, spn::statistic::differential, 14},
        {"PRESENT characteristics", present, spn::statistic::differential, 31},
        {"PRESENT linear trails", present, spn::statistic::linear, 8},
        {"PRESENT linear trails", present, spn::statistic::linear, 14},
    };
    std::printf("### Clusters: every trail within 10 of the best between its ends, one thread\n\n");
    std::printf(
        "| network | rounds | best | trails | sum, log2 | best alone, log2 | complete | s |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---|---:|\n");
    for (const cluster_case &c : cases) {
        const spn::round_model m = c.model(c.rounds);
        const auto table = spn::best_trail_table(m, c.kind, c.rounds, {});
        const spn::search_trail &t = table.back().trail;
        spn::search_options o;
        o.limit.seconds = 120;
        const spn::cluster_result r =
            spn::trail_cluster(m, c.kind, table, t.round[0].in, t.output, 10, o);
        const double best = spn::weight_bits(t.weight);
        const double alone = c.kind == spn::statistic::differential ? -best : -2 * best;
        std::printf("| %s | %u | %.3f | %llu | %.3f | %.3f | %s | %.2f |\n", c.name, c.rounds, best,
                    static_cast<unsigned long long>(r.trails), std::log2(r.sum), alone,
                    r.complete ? "yes" : "no (120 s)", r.seconds);
    }
    std::printf("\n");
    return true;
}

spn::network heys_rounds(unsigned rounds) {
    std::string text = "width 16\nsbox 14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 7\n"
                       "pbox 0 4 8 12 1 5 9 13 2 6 10 14 3 7 11 15\nkeys";
    for (unsigned k = 0; k < 16; ++k) {
        text += " K" + std::to_string(k);
    }
    text += "\nsteps";
    for (unsigned r = 0; r < rounds; ++r) {
        text += " K" + std::to_string(r % 16);
        text += r + 1 < rounds ? " S P" : " S";
    }
    text += " K" + std::to_string(rounds % 16);
    text += '\n';
    spn::network n;
    spn::parse_error e;
    if (!spn::parse_network(text, n, e)) {
        std::fprintf(stderr, "heys network: line %u: %s\n", e.line, e.message.c_str());
        std::exit(2);
    }
    return n;
}

bool small(unsigned repeat) {
    std::printf("### best_trails on Heys' tables, one thread (median of %u runs, ms)\n\n", repeat);
    std::printf(
        "| rounds | statistic | best trail | best 20 | best 1000 | best 1000 with means |\n");
    std::printf("|---:|---|---:|---:|---:|---:|\n");
    for (const unsigned rounds : {8U, 12U, 21U}) {
        const spn::network n = heys_rounds(rounds);
        const unsigned end = spn::distinguisher_end(n);
        for (const spn::statistic kind : {spn::statistic::differential, spn::statistic::linear}) {
            double times[4];
            for (unsigned column = 0; column < 4; ++column) {
                const unsigned top = column == 0 ? 1 : column == 1 ? 20 : 1000;
                std::vector<double> runs;
                for (unsigned k = 0; k < repeat; ++k) {
                    const double start = now();
                    const std::vector<spn::trail> ts = spn::best_trails(n, kind, end, {.top = top});
                    if (column == 3) {
                        const spn::key_mean m = spn::mean_over_keys(n, end, ts, 100, 1);
                        if (m.values.size() != ts.size()) {
                            return false;
                        }
                    }
                    runs.push_back(now() - start);
                }
                times[column] = median(runs) * 1000;
            }
            std::printf("| %u | %s | %.0f | %.0f | %.0f | %.0f |\n", rounds,
                        kind == spn::statistic::differential ? "differential" : "linear", times[0],
                        times[1], times[2], times[3]);
        }
    }
    std::printf("\n");
    return true;
}

} // namespace

int main(int argc, char **argv) {
    unsigned repeat = 3;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: trail_search_bench [--repeat N] [--only tables|clusters|small]\n");
            return 2;
        }
    }
    bool ok = true;
    if (only.empty() || only == "tables") {
        ok = tables(repeat) && ok;
    }
    if (only.empty() || only == "clusters") {
        ok = clusters() && ok;
    }
    if (only.empty() || only == "small") {
        ok = small(repeat) && ok;
    }
    if (!ok) {
        std::printf("A row differs from the published weight, or was not proved.\n");
    }
    return ok ? 0 : 1;
}
