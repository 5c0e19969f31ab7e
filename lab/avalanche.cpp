// spnlab avalanche: how far one flipped input bit spreads through a network, output bit by
// output bit and step by step, under one key, every key, or a seeded sample of keys, with the
// strict avalanche and bit independence criteria.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lab.hpp"
#include "picture.hpp"
#include "study/avalanche.hpp"

namespace lab {

namespace {

// The text's bars: this many characters for a whole block of changed bits.
constexpr unsigned bar_length = 32;

// The inputs a flipped bit that a network too wide to count is measured on, by default, and
// at most.
constexpr std::uint64_t default_samples = 4096;
constexpr std::uint64_t max_samples = std::uint64_t{1} << 20;

struct avalanche_options {
    bool all_keys = false;
    std::string seed_text;
    std::uint64_t seed = spn::default_sample_seed;
    std::string samples_text;
    std::uint64_t samples = default_samples;
};

// Which keys were counted.
enum class key_count { one, every, sampled };

// The first line, which the picture shows too: the cipher or network, and the key or the keys
// counted.
std::string title_of(const avalanche_options &o, const command_setup &s, key_count keys,
                     std::uint64_t keys_counted) {
    const bool tool = on_tool_cipher(s);
    if (keys == key_count::one) {
        return s.title;
    }
    const std::string name =
        tool ? std::string(cipher_title(kind_of_network(s.net))) : network_title(s).substr(4);
    const std::string sets = std::to_string(keys_counted);
    if (keys == key_count::every) {
        return name + (tool ? ", every key: " + sets + " keys"
                            : ", every set of round keys: " + sets + " sets");
    }
    return name + ", " + sets + " sets of round keys drawn from seed " + std::to_string(o.seed);
}

// What the counts were taken over.
std::string counted_over(const avalanche_options &o, const command_setup &s, key_count keys,
                         std::uint64_t keys_counted) {
    const std::string inputs = "counted over the " + std::to_string(1U << s.net.width) + " inputs";
    switch (keys) {
    case key_count::one:
        return inputs + " under this key";
    case key_count::every:
        return inputs + " under each of the " + std::to_string(keys_counted) +
               (on_tool_cipher(s) ? " keys" : " sets of round keys");
    case key_count::sampled:
        break;
    }
    const std::string seed = std::to_string(o.seed);
    return inputs + " under each of the " + std::to_string(keys_counted) +
           " sets of round keys drawn from seed " + seed +
           " (--seed N draws another sample; the first set is what keygen --network " +
           network_label(s) + " --seed " + seed + " writes)";
}

// A line of words wrapped at 80 columns.
void print_wrapped(const std::string &text) {
    constexpr std::size_t width = 80;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        end = end == std::string::npos ? text.size() : end;
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            std::printf("%s\n", line.c_str());
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    std::printf("%s\n", line.c_str());
}

void print_header(const avalanche_options &o, const command_setup &s, key_count keys,
                  std::uint64_t keys_counted) {
    std::printf("%s\n", title_of(o, s, keys, keys_counted).c_str());
    std::printf("S-box: %s\n", numbers(s.net.sbox, 16).c_str());
    std::printf("P-box: %s (bit i goes to bit %s[i])\n", numbers(s.net.pbox, s.net.width).c_str(),
                on_tool_cipher(s) ? "perm" : "pbox");
    if (!on_tool_cipher(s) && keys == key_count::one) {
        // Wide keys four a line, as trace shows them.
        const bool wide = s.net.width > 16;
        std::printf("round keys:");
        for (unsigned k = 0; k < s.net.key_count; ++k) {
            std::printf("%s%s %s = %s", k == 0 || (wide && k % 4 == 0) ? "" : ",",
                        wide && k % 4 == 0 ? "\n " : "", s.net.key_names[k],
                        block_hex(s.net.width, s.keys[k]).c_str());
        }
        std::printf("\n");
    }
    if (spn::exact_width(s.net)) {
        print_wrapped(counted_over(o, s, keys, keys_counted));
    }
}

void print_matrix(const spn::avalanche_counts &c) {
    std::printf("flip shares: row i, column j is the share of the inputs, in percent, for\n"
                "which flipping input bit i flips bit j of the cipher (- never, 100 always;\n"
                "bit 0 is the least significant)\n"
                " i\\j");
    for (unsigned j = 0; j < c.width; ++j) {
        std::printf("%4u", j);
    }
    std::printf("\n");
    for (unsigned i = 0; i < c.width; ++i) {
        std::printf("%4u", i);
        for (unsigned j = 0; j < c.width; ++j) {
            std::printf("%4s", share_percent(spn::flip_share(c, i, j)).c_str());
        }
        std::printf("\n");
    }
}

void print_step(std::size_t name_width, const std::string &name, double bits, unsigned width) {
    const auto bar = static_cast<std::size_t>(std::lround(bits * bar_length / width));
    std::printf("  %-*s %5.2f  %s\n", static_cast<int>(name_width), name.c_str(), bits,
                std::string(bar, '#').c_str());
}

void print_steps(const command_setup &s, const spn::avalanche_counts &c, key_count keys) {
    std::size_t name_width = 5;
    for (unsigned t = 0; t < c.step_count; ++t) {
        name_width = std::max(name_width, spn::network_step_name(s.net, s.net.steps[t]).size());
    }
    print_wrapped("bits changed after each step by flipping one input bit: the mean over every "
                  "flipped bit i and input x" +
                  std::string(keys == key_count::one ? "" : ", and every key") +
                  " (an ideal cipher ends at " + std::to_string(c.width / 2) + " of the " +
                  std::to_string(c.width) + ")");
    print_step(name_width, "input", 1, c.width);
    for (unsigned t = 0; t < c.step_count; ++t) {
        print_step(name_width, spn::network_step_name(s.net, s.net.steps[t]),
                   spn::mean_changed_bits(c, t), c.width);
    }
}

std::string three_places(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

void print_criteria(const spn::avalanche_counts &c) {
    const std::string pairs = std::to_string(c.width * c.width);
    const std::string sac_why =
        "the largest |share - 1/2| over the " + pairs +
        " pairs (i, j). The strict avalanche criterion asks every share to be 1/2, each "
        "output bit flipping for half the inputs: an ideal cipher deviates by 0, and 0.5 means "
        "that some output bit never, or always, flips";
    print_fact("SAC deviation", three_places(spn::sac_deviation(c)), sac_why.c_str());
    print_fact("BIC", three_places(spn::bit_independence(c)),
               "the largest |correlation| between the flips of two output bits j and k, over "
               "the inputs, for any one flipped input bit i. The bit independence criterion "
               "asks output bits to flip independently: an ideal cipher gives 0 (a bit whose "
               "flip never varies counts as 0)");
}

bool draw_picture(const avalanche_options &o, const command_setup &s,
                  const spn::avalanche_counts &c, key_count keys) {
    auto a = std::make_unique<avalanche_picture>();
    a->title = title_of(o, s, keys, c.keys_counted);
    a->width = c.width;
    for (unsigned i = 0; i < c.width; ++i) {
        for (unsigned j = 0; j < c.width; ++j) {
            a->flip[i][j] = spn::flip_share(c, i, j);
        }
    }
    a->count = c.step_count;
    for (unsigned t = 0; t < c.step_count; ++t) {
        a->step_names[t] = spn::network_step_name(s.net, s.net.steps[t]);
        a->mean_changed[t] = spn::mean_changed_bits(c, t);
    }
    a->sac_deviation = spn::sac_deviation(c);
    a->bic = spn::bit_independence(c);
    return write_avalanche_picture(s.picture, *a);
}

results::json command_json(const avalanche_options &o, const command_setup &s,
                           const spn::avalanche_counts &c, key_count keys) {
    const bool tool = s.network_files.network.empty();
    results::json head =
        keys == key_count::one ? cipher_json(s) : results::cipher_name(network_label(s), tool);
    return results::avalanche_json(head, s.net, c, keys == key_count::sampled ? &o.seed : nullptr);
}

// A network too wide to count every input: the figures measured on a sample of inputs under
// the round keys given, each with its sample and interval.
int run_sampled(const avalanche_options &o, const command_setup &s) {
    static spn::sampled_avalanche a; // 32 KiB of counts: one run at a time in the process
    spn::sample_avalanche(s.net, s.keys, o.samples, o.seed, a);
    const std::string measured =
        "measured on " + std::to_string(o.samples) + " random inputs for each flipped bit, drawn " +
        "from seed " + std::to_string(o.seed) + " (--samples N, --seed S): every figure is an " +
        "estimate with its 95 % interval, not a count over all 2^" + std::to_string(s.net.width) +
        " inputs";
    const spn::sampled_deviation d = spn::sampled_sac_deviation(a);
    if (!s.picture.empty()) {
        auto p = std::make_unique<avalanche_picture>();
        // The title as short as it can be said, for the width of the picture.
        p->title =
            !spn::has_schedule(s.net)
                ? s.title
                : network_title(s).substr(4) + ": " + spn::schedule_name(s.net.schedule) + ", " +
                      std::to_string(s.net.rounds) + " of " + std::to_string(s.net.full_rounds) +
                      " rounds" +
                      (s.network_files.master_key.empty() ? ", independent round keys"
                                                          : ", master key " + master_key_text(s));
        p->width = a.width;
        for (unsigned i = 0; i < a.width; ++i) {
            for (unsigned j = 0; j < a.width; ++j) {
                p->flip[i][j] = spn::sampled_flip_share(a, i, j).estimate;
            }
        }
        p->count = a.step_count;
        for (unsigned t = 0; t < a.step_count; ++t) {
            p->step_names[t] = spn::network_step_name(s.net, s.net.steps[t]);
            p->mean_changed[t] = spn::sampled_changed_bits(a, t).estimate;
        }
        p->measured = "measured on " + std::to_string(o.samples) + " inputs a bit, seed " +
                      std::to_string(o.seed) + ": SAC deviation about " + three_places(d.estimate) +
                      " (95 % at most " + three_places(d.high) + ")";
        if (!write_avalanche_picture(s.picture, *p)) {
            return 1;
        }
    }
    if (s.json) {
        std::printf("%s\n",
                    results::sampled_avalanche_json(cipher_json(s), s.net, a).dump().c_str());
        return 0;
    }
    print_header(o, s, key_count::one, 1);
    print_wrapped(measured);
    // A 64 x 64 table is too wide to print: the shares farthest from 1/2.
    std::printf("\nflip shares: the share of the inputs for which flipping input bit i flips "
                "bit j of\nthe cipher; the lowest and the highest of the %u x %u:\n",
                a.width, a.width);
    unsigned lo_i = 0, lo_j = 0, hi_i = 0, hi_j = 0;
    // The first of the lowest and of the highest, row by row.
    std::uint64_t lowest = a.flips[0][0];
    std::uint64_t highest = a.flips[0][0];
    for (unsigned i = 0; i < a.width; ++i) {
        for (unsigned j = 0; j < a.width; ++j) {
            if (a.flips[i][j] < lowest) {
                lowest = a.flips[i][j];
                lo_i = i;
                lo_j = j;
            }
            if (a.flips[i][j] > highest) {
                highest = a.flips[i][j];
                hi_i = i;
                hi_j = j;
            }
        }
    }
    std::printf("  lowest   bit %u to bit %u: %s\n", lo_i, lo_j,
                spn::sample_text(spn::sampled_flip_share(a, lo_i, lo_j)).c_str());
    std::printf("  highest  bit %u to bit %u: %s\n", hi_i, hi_j,
                spn::sample_text(spn::sampled_flip_share(a, hi_i, hi_j)).c_str());
    std::printf("\n");
    std::size_t name_width = 5;
    for (unsigned t = 0; t < a.step_count; ++t) {
        name_width = std::max(name_width, spn::network_step_name(s.net, s.net.steps[t]).size());
    }
    print_wrapped("bits changed after each step by flipping one input bit: the mean over every "
                  "flipped bit i and its sample of inputs, with its 95 % interval (an ideal cipher "
                  "ends at " +
                  std::to_string(a.width / 2) + " of the " + std::to_string(a.width) + ")");
    print_step(name_width, "input", 1, a.width);
    for (unsigned t = 0; t < a.step_count; ++t) {
        const spn::sampled_mean m = spn::sampled_changed_bits(a, t);
        const auto bar = static_cast<std::size_t>(std::lround(m.estimate * bar_length / a.width));
        std::printf("  %-*s %5.2f  [%5.2f, %5.2f]  %s\n", static_cast<int>(name_width),
                    spn::network_step_name(s.net, s.net.steps[t]).c_str(), m.estimate, m.low,
                    m.high, std::string(bar, '#').c_str());
    }
    std::printf("\n");
    const std::string why = "measured: the largest |share - 1/2| of the sample's shares, and at "
                            "95 % at most " +
                            three_places(d.high) +
                            " (the farthest end of any share's interval). The strict avalanche "
                            "criterion asks every share to be 1/2";
    print_fact("SAC deviation", "about " + three_places(d.estimate), why.c_str());
    return 0;
}

int run_avalanche(const avalanche_options &o, const command_setup &s) {
    if (!spn::exact_width(s.net)) {
        if (o.all_keys) {
            report(network_label(s),
                   std::to_string(s.net.width) +
                       "-bit blocks: --all-keys counts every input under many keys, and the "
                       "inputs of a block this wide are measured on a sample under one set of "
                       "round keys: give it with --key or --keys");
            return 1;
        }
        return run_sampled(o, s);
    }
    // Over 8 MiB of tallies: static for their size, one run at a time in the process.
    static spn::avalanche_work work;
    static spn::avalanche_counts counts;
    key_count keys = key_count::one;
    spn::start_avalanche(s.net, work);
    if (!o.all_keys) {
        spn::add_key_set(s.net, s.keys, work);
    } else if (spn::every_key_countable(s.net)) {
        keys = key_count::every;
        spn::add_every_key(s.net, work);
    } else {
        keys = key_count::sampled;
        spn::add_sampled_keys(s.net, spn::default_sampled_key_sets, o.seed, work);
    }
    spn::finish_avalanche(work, counts);
    if (!s.picture.empty() && !draw_picture(o, s, counts, keys)) {
        return 1;
    }
    if (s.json) {
        std::printf("%s\n", command_json(o, s, counts, keys).dump().c_str());
        return 0;
    }
    print_header(o, s, keys, counts.keys_counted);
    std::printf("\n");
    print_matrix(counts);
    std::printf("\n");
    print_steps(s, counts, keys);
    std::printf("\n");
    print_criteria(counts);
    return 0;
}

command_run define_avalanche(CLI::App &cmd, command_setup &setup) {
    auto o = std::make_shared<avalanche_options>();
    CLI::Option *all_keys = cmd.add_flag(
        "--all-keys", o->all_keys,
        "count every key instead of one (at most 2^24 inputs in all, as the tools' ciphers "
        "have), else a seeded sample of 64 sets of round keys");
    CLI::Option *seed =
        cmd.add_option("--seed", o->seed_text,
                       "with --all-keys, the sample of keys that seed N draws (default 0); on a "
                       "network wider than 16 bits, the sample of inputs")
            ->type_name("N")
            ->check(CLI::Validator(
                [o](const std::string &text) {
                    return parse_decimal(text, UINT64_MAX, &o->seed)
                               ? std::string()
                               : results::not_a_seed(text, true);
                },
                ""));
    cmd.add_option("--samples", o->samples_text,
                   "on a network wider than 16 bits, the random inputs each flipped bit is "
                   "measured on (default 4096, at most 1048576)")
        ->type_name("N");
    // With every key counted, no key is read: a key named all the same would be ignored.
    setup.check = [o, &cmd, &setup, seed, all_keys] {
        const bool wide = block_width_of(setup) > spn::max_exact_bits;
        if (seed->count() > 0 && all_keys->count() == 0 && !wide) {
            throw CLI::ValidationError("--seed", "only with --all-keys");
        }
        if (!o->samples_text.empty()) {
            if (!wide) {
                throw CLI::ValidationError("--samples", "only on a network wider than 16 bits, "
                                                        "whose inputs are measured on a sample");
            }
            if (!parse_decimal(o->samples_text, max_samples, &o->samples) || o->samples == 0) {
                throw CLI::ValidationError("--samples", o->samples_text +
                                                            " is not a number of samples from 1 "
                                                            "to 1048576");
            }
        }
        if (!o->all_keys) {
            return;
        }
        const std::pair<const char *, const char *> key_options[] = {
            {"-k", "names one key, and --all-keys counts every key: give one or the other"},
            {"--keys", "names one set of round keys, and --all-keys counts many: give one or "
                       "the other"}};
        for (const auto &[option, why] : key_options) {
            const CLI::Option *given = cmd.get_option_no_throw(option);
            if (given != nullptr && given->count() > 0) {
                throw CLI::ValidationError(option, why);
            }
        }
        setup.config.files.key = false;
    };
    return [o](const command_setup &s) { return run_avalanche(*o, s); };
}

} // namespace

const command avalanche_command{
    .name = "avalanche",
    .summary = "show how far one flipped input bit spreads, bit by bit and step by step",
    .reads_config = true,
    .network = true,
    .json = true,
    .picture = "the flip shares as a heat map and the bits changed step by step",
    .define = define_avalanche};

} // namespace lab
