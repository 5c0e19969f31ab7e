// How often the last-round attacks find the right bits of the last round key of PRESENT and
// GIFT-64 cut to a few rounds, against the number of pairs: Markdown tables (each rate with its
// 95 % Wilson interval, beside Selcuk's estimate) and a picture of success against N.
//
//   for each cipher, attack and round count: the trail spnlab attack takes (the best from the
//   best trail's input, its end in at most max_active S-boxes), then for N = c / p chosen pairs
//   (differential) or c / bias^2 known pairs (linear), c from a list, trials keys (independent
//   round keys drawn from SplitMix64), each enciphered on the sampling engine. A trial succeeds
//   when the winning guess is the right one and no other ties with it.
//
//   and the full differential attack on 5-round PRESENT-80, under master keys and under
//   independent round keys: how often every round key is found, with how many chosen
//   plaintexts and key trials.
//
// Usage: wide_attack_stats [--trials N] [--full-keys N] [--picture FILE]
//
// The keys and plaintexts of trial i of a row are drawn from SplitMix64 at a state made from the
// row's seed and i, so the figures are the same on every machine and thread count. The trials
// run on every core (at most 8 threads).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef SPN_BENCH_PICTURE
#include <cairo.h>
#endif

#include "study/full_attack.hpp"
#include "study/keygen.hpp"
#include "study/lastround.hpp"
#include "study/network_engine.hpp"
#include "study/wide_trails.hpp"

namespace {

using spn::block;
using spn::statistic;

// ---- The statistics ----

double normal_cdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// The quantile of the standard normal law, by bisection on its distribution function.
double normal_quantile(double q) {
    double lo = -40;
    double hi = 40;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (normal_cdf(mid) < q ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// Selcuk's success probability of the linear last-round attack that must rank the right guess
// first among 2^m (an advantage of m bits), N known pairs, bias e: A. A. Selcuk, "On probability
// of success in linear and differential cryptanalysis", Journal of Cryptology 21 (2008):
// Phi(2 sqrt(N) |e| - Phi^-1(1 - 2^-(m+1))). (His differential formula takes the wrong guesses'
// counters as independent counts of random pairs; here the filter leaves few wrong pairs, and
// a wrong guess's count comes from the right pairs themselves, so it is not set beside the
// differential rows: their prediction is N p, the right pairs.)
double selcuk_linear(double pairs, double bias, unsigned boxes) {
    const int m = 4 * static_cast<int>(boxes);
    return normal_cdf(2 * std::sqrt(pairs) * std::fabs(bias) -
                      normal_quantile(1 - std::ldexp(1.0, -m - 1)));
}

struct interval {
    double low;
    double high;
};

// Wilson's score interval at 95 % for s successes of n.
interval wilson(unsigned s, unsigned n) {
    const double z = 1.959964;
    const double p = static_cast<double>(s) / n;
    const double d = 1 + z * z / n;
    const double centre = (p + z * z / (2.0 * n)) / d;
    const double half = z * std::sqrt(p * (1 - p) / n + z * z / (4.0 * n * n)) / d;
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

// ---- The trials ----

struct row_setup {
    const char *cipher;
    unsigned rounds;
    statistic kind;
    unsigned max_active;        // S-boxes the trail may end in
    std::vector<double> factor; // c of N = c / p or c / bias^2
};

struct point {
    std::uint64_t pairs;
    double c;
    unsigned trials;
    unsigned successes;
    double predicted;
};

struct row_result {
    row_setup setup;
    spn::trail t;
    std::vector<point> points;
    double seconds;
};

// One trial: independent round keys, the pairs enciphered on the engine, the attack, and
// whether the right bits win alone.
bool trial(const spn::network &n, const spn::attack_plan &plan, const spn::trail &t,
           std::uint64_t pairs, std::uint64_t state) {
    block keys[spn::max_round_keys] = {};
    for (unsigned k = 0; k < n.key_count; ++k) {
        keys[k] = spn::draw_block(n, state);
    }
    spn::sliced_plan sp{};
    const char *why = nullptr;
    if (!spn::network_plan(n, spn::direction::encipher, keys, sp, &why)) {
        std::fprintf(stderr, "wide_attack_stats: %s\n", why);
        std::exit(1);
    }
    const bool diff = t.kind == statistic::differential;
    const std::size_t blocks = diff ? 2 * pairs : pairs;
    std::vector<block> plain(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        plain[i] = diff && i % 2 == 1 ? static_cast<block>(plain[i - 1] ^ t.input)
                                      : spn::draw_block(n, state);
    }
    std::vector<block> cipher = plain;
    spn::run_sliced(sp, cipher.data(), cipher.size());
    const spn::attack_result a = spn::attack_pairs(n, plan, t, plain.data(), cipher.data(), blocks);
    const block right = static_cast<block>(keys[plan.round.key] & a.target);
    const auto score = [&a](const spn::subkey_score &s) {
        return a.kind == statistic::differential ? static_cast<double>(s.count) : std::fabs(s.bias);
    };
    return a.candidates[0].subkey == right &&
           (a.candidates.size() < 2 || score(a.candidates[0]) > score(a.candidates[1]));
}

unsigned thread_count() {
    return std::max(1U, std::min(8U, std::thread::hardware_concurrency()));
}

unsigned run_trials(const spn::network &n, const spn::attack_plan &plan, const spn::trail &t,
                    std::uint64_t pairs, unsigned trials, std::uint64_t seed) {
    std::atomic<unsigned> next{0};
    std::atomic<unsigned> successes{0};
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < thread_count(); ++i) {
        threads.emplace_back([&] {
            for (unsigned k = next++; k < trials; k = next++) {
                std::uint64_t state = seed ^ (0x9E3779B97F4A7C15ULL * (k + 1));
                spn::splitmix64(state);
                successes += trial(n, plan, t, pairs, state) ? 1 : 0;
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    return successes.load();
}

row_result run_row(const row_setup &setup, unsigned trials, std::uint64_t seed) {
    row_result r{setup, {}, {}, 0};
    spn::network n;
    spn::cipher_network(setup.cipher, setup.rounds, n);
    spn::attack_plan plan{};
    spn::plan_attack(n, setup.kind, plan);
    spn::wide_query q;
    q.max_active = setup.max_active;
    q.accept = spn::untied_wide_trails(setup.kind);
    if (!spn::wide_best_trail(n, setup.kind, plan.trail_end, q, r.t)) {
        std::fprintf(stderr, "wide_attack_stats: no trail for %s\n", setup.cipher);
        std::exit(1);
    }
    const auto start = std::chrono::steady_clock::now();
    const bool diff = setup.kind == statistic::differential;
    const double value = diff ? r.t.probability : r.t.bias;
    const unsigned boxes = spn::active_nibble_count(r.t.output);
    for (const double c : setup.factor) {
        const auto pairs =
            static_cast<std::uint64_t>(std::ceil(c / (diff ? value : value * value)));
        const unsigned s = run_trials(n, plan, r.t, pairs, trials, seed + pairs);
        r.points.push_back({pairs, c, trials, s,
                            diff ? -1 : selcuk_linear(static_cast<double>(pairs), value, boxes)});
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

const char *cipher_title(const char *name) {
    return std::strcmp(name, "gift64") == 0 ? "GIFT-64" : "PRESENT";
}

void print_row(const row_result &r) {
    const bool diff = r.setup.kind == statistic::differential;
    const spn::trail &t = r.t;
    std::printf("### %s, %u rounds, the %s attack on K%u\n\n", cipher_title(r.setup.cipher),
                r.setup.rounds, diff ? "differential" : "linear",
                std::strcmp(r.setup.cipher, "gift64") == 0 ? r.setup.rounds : r.setup.rounds + 1);
    std::printf("%s 0x%016llX -> 0x%016llX over %u rounds, %s 2^%.2f; %u target S-boxes (2^%u "
                "guesses); %u keys a row, %.0f s on %u threads\n\n",
                diff ? "Characteristic" : "Trail", static_cast<unsigned long long>(t.input),
                static_cast<unsigned long long>(t.output), t.layers,
                diff ? "p =" : "|bias| =", std::log2(diff ? t.probability : std::fabs(t.bias)),
                spn::active_nibble_count(t.output), 4 * spn::active_nibble_count(t.output),
                r.points.front().trials, r.seconds, thread_count());
    std::printf("| pairs N | %s | right guess wins alone | rate, 95 %% interval (Wilson) | "
                "Selcuk's estimate |\n",
                diff ? "N p" : "N bias^2");
    std::printf("|---:|---:|---:|---:|---:|\n");
    for (const point &p : r.points) {
        const interval w = wilson(p.successes, p.trials);
        char predicted[16] = "-";
        if (p.predicted >= 0) {
            std::snprintf(predicted, sizeof predicted, "%.2f", p.predicted);
        }
        std::printf("| %llu | %.3g | %u of %u | %.2f (%.2f to %.2f) | %s |\n",
                    static_cast<unsigned long long>(p.pairs), p.c, p.successes, p.trials,
                    static_cast<double>(p.successes) / p.trials, w.low, w.high, predicted);
    }
    std::printf("\n");
}

// The full differential attack on 5-round PRESENT-80 over keys keys: under master keys (their
// schedule's round keys) and under independent round keys, each drawn from SplitMix64.
void full_rows(unsigned keys, std::uint64_t seed) {
    spn::network n;
    spn::cipher_network("present80", 5, n);
    std::printf("### The full differential attack on PRESENT-80 cut to 5 rounds, %u keys a row\n\n",
                keys);
    std::printf("| round keys | every round key found | rate, 95 %% interval (Wilson) | the master "
                "key found | mean chosen plaintexts | mean key trials | key space | seconds a key, "
                "about |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const bool scheduled : {true, false}) {
        std::atomic<unsigned> next{0};
        std::atomic<unsigned> found{0};
        std::atomic<unsigned> master{0};
        std::atomic<std::uint64_t> enciphered{0};
        std::atomic<std::uint64_t> trials{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < thread_count(); ++i) {
            threads.emplace_back([&] {
                for (unsigned k = next++; k < keys; k = next++) {
                    std::uint64_t state = seed ^ (0xD1B54A32D192ED03ULL * (k + 1));
                    block round_keys[spn::max_round_keys] = {};
                    if (scheduled) {
                        std::uint8_t m[10];
                        for (std::uint8_t &b : m) {
                            b = static_cast<std::uint8_t>(spn::splitmix64(state));
                        }
                        spn::schedule_keys(n, m, round_keys);
                    } else {
                        for (unsigned r = 0; r < n.key_count; ++r) {
                            round_keys[r] = spn::splitmix64(state);
                        }
                    }
                    const spn::oracle encipher = [&n, &round_keys](block x) {
                        return spn::run_network(n, spn::direction::encipher, x, round_keys);
                    };
                    const spn::full_result f = spn::full_differential(
                        n, encipher, spn::default_pairs_factor, spn::splitmix64(state));
                    bool same = f.complete;
                    for (unsigned r = 0; r < n.key_count && same; ++r) {
                        same = f.keys[r] == round_keys[r];
                    }
                    found += same ? 1 : 0;
                    master += f.master_found ? 1 : 0;
                    enciphered += f.enciphered;
                    trials += f.trials;
                }
            });
        }
        for (std::thread &t : threads) {
            t.join();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const interval w = wilson(found, keys);
        std::printf(
            "| %s | %u of %u | %.2f (%.2f to %.2f) | %u of %u | %.0f | %.0f | 2^%u | %.1f |\n",
            scheduled ? "PRESENT-80's schedule" : "independent", found.load(), keys,
            static_cast<double>(found) / keys, w.low, w.high, master.load(), keys,
            static_cast<double>(enciphered) / keys, static_cast<double>(trials) / keys,
            scheduled ? 80U : spn::key_bits(n), seconds * thread_count() / keys);
        std::fflush(stdout);
    }
    std::printf("\n");
}

#ifdef SPN_BENCH_PICTURE
// Success against log2 N, one panel a row: the measured rates with their intervals, Selcuk's
// estimate as a line for the linear attack, N p = 1 and 4 marked for the differential one.
bool draw(const std::vector<row_result> &rows, const char *path) {
    const int panel_w = 420;
    const int panel_h = 260;
    const int columns = 2;
    const int lines = static_cast<int>((rows.size() + 1) / 2);
    cairo_surface_t *surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns * panel_w, lines * panel_h);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const row_result &r = rows[i];
        const double x0 = static_cast<double>(i % 2) * panel_w + 50;
        const double y0 = static_cast<double>(i / 2) * panel_h + 30;
        const double w = panel_w - 70;
        const double h = panel_h - 75;
        double lo = 1e300;
        double hi = 0;
        for (const point &p : r.points) {
            lo = std::min(lo, std::log2(static_cast<double>(p.pairs)));
            hi = std::max(hi, std::log2(static_cast<double>(p.pairs)));
        }
        lo = std::floor(lo);
        hi = std::ceil(hi);
        const auto px = [&](double log2n) { return x0 + w * (log2n - lo) / (hi - lo); };
        const auto py = [&](double rate) { return y0 + h * (1 - rate); };
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, x0, y0, w, h);
        cairo_stroke(cr);
        cairo_set_font_size(cr, 12);
        char text[160];
        std::snprintf(text, sizeof text, "%s, %u rounds, %s", cipher_title(r.setup.cipher),
                      r.setup.rounds,
                      r.setup.kind == statistic::differential ? "differential" : "linear");
        cairo_move_to(cr, x0, y0 - 10);
        cairo_show_text(cr, text);
        cairo_set_font_size(cr, 10);
        for (double v = lo; v <= hi; v += 1) {
            std::snprintf(text, sizeof text, "2^%.0f", v);
            cairo_move_to(cr, px(v) - 10, y0 + h + 14);
            cairo_show_text(cr, text);
        }
        for (const double rate : {0.0, 0.5, 1.0}) {
            std::snprintf(text, sizeof text, "%.1f", rate);
            cairo_move_to(cr, x0 - 24, py(rate) + 4);
            cairo_show_text(cr, text);
        }
        cairo_move_to(cr, x0 + 10, y0 + h + 30);
        cairo_show_text(cr, r.setup.kind == statistic::differential
                                ? "pairs N; rate with its 95 % Wilson interval; grey: N p = 1, 4"
                                : "pairs N; rate with its 95 % Wilson interval; blue: Selcuk");
        // Selcuk's estimate for the linear attack, drawn finely between the points
        const bool diff = r.setup.kind == statistic::differential;
        const unsigned boxes = spn::active_nibble_count(r.t.output);
        for (int k = 0; k <= 100 && !diff; ++k) {
            const double l = lo + (hi - lo) * k / 100.0;
            const double rate = selcuk_linear(std::exp2(l), r.t.bias, boxes);
            if (k == 0) {
                cairo_move_to(cr, px(l), py(rate));
            } else {
                cairo_line_to(cr, px(l), py(rate));
            }
        }
        cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        // the differential's prediction: N p = 1 and N p = 4, as marks on the axis
        for (const double c : {1.0, 4.0}) {
            if (diff) {
                const double l = std::log2(c / r.t.probability);
                cairo_move_to(cr, px(l), py(0));
                cairo_line_to(cr, px(l), py(1));
            }
        }
        cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.8, 0.2, 0.2);
        for (const point &p : r.points) {
            const double l = std::log2(static_cast<double>(p.pairs));
            const interval wi = wilson(p.successes, p.trials);
            cairo_move_to(cr, px(l), py(wi.low));
            cairo_line_to(cr, px(l), py(wi.high));
            cairo_stroke(cr);
            cairo_arc(cr, px(l), py(static_cast<double>(p.successes) / p.trials), 3, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}
#endif

} // namespace

int main(int argc, char **argv) {
    unsigned trials = 100;
    unsigned full_keys = 20;
    const char *picture = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trials") == 0 && i + 1 < argc) {
            trials = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--full-keys") == 0 && i + 1 < argc) {
            full_keys = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc) {
            picture = argv[++i];
        } else {
            std::fprintf(stderr, "usage: wide_attack_stats [--trials N] [--full-keys N] "
                                 "[--picture FILE]\n");
            return 2;
        }
    }
    if (trials == 0 || full_keys == 0) {
        std::fprintf(stderr, "wide_attack_stats: --trials and --full-keys must be at least 1\n");
        return 2;
    }
    const std::vector<double> chosen = {0.5, 1, 2, 4, 8, 16};
    const std::vector<double> known = {0.5, 1, 2, 4, 8, 16};
    const row_setup setups[] = {
        {"present80", 5, statistic::differential, 6, chosen},
        {"present80", 5, statistic::linear, 4, known},
        {"present80", 6, statistic::linear, 4, known},
        {"gift64", 5, statistic::differential, 6, chosen},
        {"gift64", 6, statistic::differential, 6, {0.5, 1, 2, 4, 8}},
        {"gift64", 5, statistic::linear, 6, {1, 2, 4, 8, 16}},
    };
    full_rows(full_keys, 77);
    std::vector<row_result> rows;
    std::uint64_t seed = 1;
    for (const row_setup &setup : setups) {
        rows.push_back(run_row(setup, trials, seed));
        print_row(rows.back());
        std::fflush(stdout);
        seed += 1000003;
    }
#ifdef SPN_BENCH_PICTURE
    if (picture != nullptr && !draw(rows, picture)) {
        std::fprintf(stderr, "wide_attack_stats: %s: the picture could not be written\n", picture);
        return 1;
    }
#else
    if (picture != nullptr) {
        std::fprintf(stderr, "wide_attack_stats: built without cairo: no picture\n");
        return 1;
    }
#endif
    return 0;
}
