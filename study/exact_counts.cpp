// Exact counts of differentials and linear approximations under round keys, many at once.
#include "study/exact_counts.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <utility>

namespace spn {

segment_program make_segment_program(const network &n, unsigned end) {
    segment_program p;
    p.width = n.width;
    const std::size_t size = std::size_t{1} << n.width;
    // each run of S- and P-layers is one table: its steps applied to every block
    std::vector<std::vector<step_kind>> runs;
    std::vector<step_kind> current;
    int pending_key = -1;
    const auto close = [&] {
        if (pending_key < 0 && current.empty()) {
            return;
        }
        int table = -1;
        if (!current.empty()) {
            const auto found = std::find(runs.begin(), runs.end(), current);
            table = static_cast<int>(found - runs.begin());
            if (found == runs.end()) {
                runs.push_back(current);
                std::vector<block> t(size);
                for (std::size_t x = 0; x < size; ++x) {
                    block v = static_cast<block>(x);
                    for (const step_kind k : current) {
                        v = k == step_kind::subst ? substitute(n, v, false) : permute(n, v, false);
                    }
                    t[x] = v;
                }
                p.tables.push_back(std::move(t));
            }
        }
        p.ops.push_back({pending_key, table});
        pending_key = -1;
        current.clear();
    };
    for (unsigned i = 0; i < end; ++i) {
        const step s = n.steps[i];
        if (s.kind == step_kind::key) {
            close();
            pending_key = static_cast<int>(s.key);
        } else {
            current.push_back(s.kind);
        }
    }
    close();
    return p;
}

void run_segment_program(const segment_program &p, const block keys[], block value_at[]) {
    const std::size_t size = std::size_t{1} << p.width;
    // the keys and tables of the steps in order, each block through all of them
    block key_of[max_network_steps];
    const block *table_of[max_network_steps];
    const std::size_t count = p.ops.size();
    for (std::size_t i = 0; i < count; ++i) {
        key_of[i] = p.ops[i].key < 0 ? 0 : keys[p.ops[i].key];
        table_of[i] = p.ops[i].table < 0
                          ? nullptr
                          : p.tables[static_cast<std::size_t>(p.ops[i].table)].data();
    }
    for (std::size_t x = 0; x < size; ++x) {
        block v = static_cast<block>(x);
        for (std::size_t i = 0; i < count; ++i) {
            v = static_cast<block>(v ^ key_of[i]);
            if (table_of[i] != nullptr) {
                v = table_of[i][v];
            }
        }
        value_at[x] = v;
    }
}

namespace {

// The bits set in a word, folded by hand (popcount is a library call on machines built for
// without a popcount instruction).
constexpr unsigned ones(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ULL);
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<unsigned>((v * 0x0101010101010101ULL) >> 56);
}

constexpr unsigned plane_words(unsigned width) {
    return width >= 6 ? 1U << (width - 6) : 1U;
}

// Bit i of every block: word w holds blocks 64 w to 64 w + 63.
std::vector<std::uint64_t> plane_of(unsigned width, unsigned i, const block value_at[]) {
    const std::size_t size = std::size_t{1} << width;
    std::vector<std::uint64_t> plane(plane_words(width), 0);
    for (std::size_t x = 0; x < size; ++x) {
        const block v = value_at == nullptr ? static_cast<block>(x) : value_at[x];
        plane[x / 64] |= std::uint64_t{(v >> i) & 1U} << (x % 64);
    }
    return plane;
}

} // namespace

pair_counter make_pair_counter(const network &n, statistic kind, const std::vector<trail> &trails) {
    pair_counter c;
    c.kind = kind;
    c.width = n.width;
    std::map<block, std::uint32_t> input_index;
    std::map<std::pair<block, block>, std::uint32_t> pair_index;
    for (const trail &t : trails) {
        const auto [in, fresh_input] = input_index.emplace(t.input, 0);
        if (fresh_input) {
            in->second = static_cast<std::uint32_t>(c.inputs.size());
            c.inputs.push_back(t.input);
            c.by_input.emplace_back();
        }
        const auto [pr, fresh_pair] = pair_index.emplace(std::make_pair(t.input, t.output), 0);
        if (fresh_pair) {
            pr->second = static_cast<std::uint32_t>(c.outputs.size());
            c.outputs.push_back(t.output);
            c.by_input[in->second].push_back(pr->second);
        }
        c.pair_of.push_back(pr->second);
    }
    if (kind == statistic::linear) {
        std::vector<std::vector<std::uint64_t>> bits;
        for (unsigned i = 0; i < n.width; ++i) {
            bits.push_back(plane_of(n.width, i, nullptr));
        }
        for (const block a : c.inputs) {
            std::vector<std::uint64_t> plane(plane_words(n.width), 0);
            for (unsigned i = 0; i < n.width; ++i) {
                if (((a >> i) & 1U) != 0) {
                    for (std::size_t w = 0; w < plane.size(); ++w) {
                        plane[w] ^= bits[i][w];
                    }
                }
            }
            c.input_planes.push_back(std::move(plane));
        }
    }
    return c;
}

void count_pairs(const pair_counter &c, const block value_at[], std::vector<double> &values) {
    const std::size_t size = std::size_t{1} << c.width;
    std::vector<double> pair_values(c.outputs.size());
    if (c.kind == statistic::differential) {
        // at most size / 2 pairs make any one difference
        std::vector<std::uint16_t> differences(size, 0);
        for (std::size_t k = 0; k < c.inputs.size(); ++k) {
            const block a = c.inputs[k];
            // x and x ^ a make the same difference: count the x without a's top bit, twice
            const std::size_t top = std::size_t{1}
                                    << (std::bit_width(static_cast<unsigned>(a)) - 1);
            std::fill(differences.begin(), differences.end(), 0);
            for (std::size_t high = 0; high < size; high += 2 * top) {
                for (std::size_t x = high; x < high + top; ++x) {
                    ++differences[value_at[x] ^ value_at[x ^ a]];
                }
            }
            for (const std::uint32_t p : c.by_input[k]) {
                pair_values[p] =
                    static_cast<double>(2 * differences[c.outputs[p]]) / static_cast<double>(size);
            }
        }
    } else {
        std::vector<std::vector<std::uint64_t>> planes;
        for (unsigned i = 0; i < c.width; ++i) {
            planes.push_back(plane_of(c.width, i, value_at));
        }
        const unsigned words = plane_words(c.width);
        const std::uint64_t valid = size >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
        std::vector<std::uint64_t> parity(words);
        for (std::size_t k = 0; k < c.inputs.size(); ++k) {
            for (const std::uint32_t p : c.by_input[k]) {
                const block b = c.outputs[p];
                std::copy(c.input_planes[k].begin(), c.input_planes[k].end(), parity.begin());
                for (unsigned i = 0; i < c.width; ++i) {
                    if (((b >> i) & 1U) != 0) {
                        const std::uint64_t *plane = planes[i].data();
                        for (unsigned w = 0; w < words; ++w) {
                            parity[w] ^= plane[w];
                        }
                    }
                }
                std::uint64_t differ = 0;
                for (unsigned w = 0; w < words; ++w) {
                    differ += ones(parity[w] & valid);
                }
                const double agree = static_cast<double>(size - differ);
                pair_values[p] = std::fabs(agree / static_cast<double>(size) - 0.5);
            }
        }
    }
    values.resize(c.pair_of.size());
    for (std::size_t t = 0; t < c.pair_of.size(); ++t) {
        values[t] = pair_values[c.pair_of[t]];
    }
}

} // namespace spn
