// The study library's results as JSON (json.hpp).
#include "results/json.hpp"

#include <bit>
#include <cmath>
#include <utility>

#include "results/values.hpp"
#include "spn/layers.hpp"

namespace results {

namespace {

std::vector<unsigned> list_of(const std::uint8_t *table, unsigned n) {
    return {table, table + n};
}

json round_keys(const spn::network &n, const spn::block keys[]) {
    json list = json::array();
    for (unsigned k = 0; k < n.key_count; ++k) {
        list.push_back(block_value(n.width, keys[k]));
    }
    return list;
}

template <typename T> json rows(const T (&table)[16][16]) {
    json list = json::array();
    for (const auto &row : table) {
        list.push_back(std::vector<int>(row, row + 16));
    }
    return list;
}

// A table as a permutation of 0 .. n-1: its inverse and its cycles (null for a table that is
// not one), its fixed points.
json permutation_json(const std::uint8_t *table, unsigned n) {
    const bool permutation = spn::is_permutation(table, n);
    json j;
    j["permutation"] = permutation;
    std::uint8_t inverse[spn::max_table_size];
    spn::inverse_table(table, n, inverse);
    j["inverse"] = permutation ? json(list_of(inverse, n)) : nullptr;
    std::uint8_t points[spn::max_table_size];
    j["fixed_points"] = list_of(points, spn::fixed_points(table, n, points));
    spn::cycles c{};
    spn::permutation_cycles(table, n, c);
    json cycles = json::array();
    for (unsigned i = 0; i < c.count; ++i) {
        cycles.push_back(list_of(c.elements + c.first[i], c.first[i + 1] - c.first[i]));
    }
    j["cycles"] = permutation ? cycles : nullptr;
    return j;
}

// The block after every step of one way through the network.
json way_json(const spn::network &n, spn::direction dir, spn::block x, const spn::block keys[]) {
    spn::step ops[spn::max_network_steps];
    spn::block values[spn::max_network_steps];
    const unsigned count = spn::trace_network(n, dir, x, keys, ops, values);
    json list = json::array();
    for (unsigned i = 0; i < count; ++i) {
        list.push_back({{"step", spn::network_step_name(n, ops[i])},
                        {"value", block_value(n.width, values[i])}});
    }
    return list;
}

json standing_json(const spn::standing &s) {
    const auto entry = [](std::uint64_t count) {
        return json{
            {"count", count},
            {"share", static_cast<double>(count) / static_cast<double>(spn::permutation_count)}};
    };
    return {{"sampled", false},
            {"permutations", spn::permutation_count},
            {"uniformity_at_most", entry(s.uniformity_at_most)},
            {"linearity_at_most", entry(s.linearity_at_most)},
            {"both_at_most", entry(s.both_at_most)}};
}

bool is_differential(spn::statistic kind) {
    return kind == spn::statistic::differential;
}

// A trail's predicted value, its probability or its bias, and its weight.
void add_value(json &j, const spn::trail &t) {
    if (is_differential(t.kind)) {
        j["probability"] = t.probability;
    } else {
        j["bias"] = t.bias;
    }
    j["weight"] = t.weight;
}

const char *method_name(spn::statistic kind) {
    return is_differential(kind) ? "differential" : "linear";
}

const char *list_name(spn::statistic kind) {
    return is_differential(kind) ? "characteristics" : "approximations";
}

const char *stage_kind_name(spn::stage_kind k) {
    switch (k) {
    case spn::stage_kind::counters:
        return "counters";
    case spn::stage_kind::from_pair:
        return "from_pair";
    case spn::stage_kind::master_key:
        return "master_key";
    case spn::stage_kind::exhaustive:
        break;
    }
    return "exhaustive";
}

// What the two ciphertext-only objects share: the best five keys and how they were scored.
json search_head(const spn::text_findings &f, const std::uint16_t agree[], std::uint64_t length,
                 std::uint64_t window) {
    json list = json::array();
    for (unsigned i = 0; i < 5; ++i) {
        const spn::ranked_key &k = f.ranked[i];
        list.push_back({{"key", k.key},
                        {"score", spn::bits_per_byte(k.byte_score + k.pair_score, window)},
                        {"byte_score", spn::bits_per_byte(k.byte_score, window)},
                        {"pair_score", spn::bits_per_byte(k.pair_score, window - 1)}});
    }
    json j = {{"tried", spn::key_count}, {"candidates", list}};
    j["bytes"] = length;
    j["rescored"] = spn::rescored_keys;
    j["window"] = window;
    j["equivalent_here"] = std::vector<unsigned>(agree, agree + f.agreeing);
    j["tied_other_case"] = f.tied;
    return j;
}

// The guesses that share the best score of a last-round attack, in their rank's order.
json tied_guesses(unsigned width, const spn::attack_result &a) {
    json tied = json::array();
    for (std::size_t i = 0; i < spn::guesses_at_top(a); ++i) {
        tied.push_back(block_value(width, a.candidates[i].subkey));
    }
    return tied;
}

// A step's kind as the page draws it: "key", or the layer's name as the tools' ciphers give it.
const char *step_kind_name(spn::step s) {
    return s.kind == spn::step_kind::key        ? "key"
           : s.kind == spn::step_kind::constant ? "constant"
                                                : spn::tool_step_name(s);
}

// A table one number a line, as the tools' text files hold it.
std::string table_lines(const std::uint8_t *table, unsigned n) {
    std::string text;
    for (unsigned i = 0; i < n; ++i) {
        text += std::to_string(table[i]) + "\n";
    }
    return text;
}

} // namespace

json block_value(unsigned width, spn::block v) {
    return width <= spn::max_exact_bits ? json(v) : json(spn::hex_of_width(width, v));
}

json cipher_header(const spn::network &n, const spn::block keys[], const std::string &name,
                   bool tool) {
    if (tool) {
        return {{"cipher", name}, {"key", tool_key(keys)}};
    }
    return {{"network", name}, {"keys", round_keys(n, keys)}};
}

json cipher_name(const std::string &name, bool tool) {
    return {{tool ? "cipher" : "network", name}};
}

json trace_json(json head, const spn::network &n, const spn::block keys[],
                std::span<const spn::block> blocks) {
    json list = json::array();
    for (const spn::block x : blocks) {
        const spn::block y = spn::run_network(n, spn::direction::encipher, x, keys);
        list.push_back({{"input", block_value(n.width, x)},
                        {"encipher", way_json(n, spn::direction::encipher, x, keys)},
                        {"output", block_value(n.width, y)},
                        {"decipher", way_json(n, spn::direction::decipher, y, keys)}});
    }
    head["traces"] = std::move(list);
    return head;
}

json codebook_json(json head, const std::uint8_t encipher[256], const std::uint8_t decipher[256]) {
    head["encipher"] = list_of(encipher, 256);
    head["decipher"] = list_of(decipher, 256);
    return head;
}

json pair_json(json head, const spn::network &n, spn::block x, spn::block difference,
               const spn::pair_path &p) {
    const unsigned w = n.width;
    head["first"] = block_value(w, x);
    head["second"] = block_value(w, x ^ difference);
    head["difference"] = block_value(w, difference);
    json steps = json::array();
    for (unsigned i = 0; i < p.count; ++i) {
        json step = {{"step", spn::network_step_name(n, p.ops[i])},
                     {"first", block_value(w, p.first[i])},
                     {"second", block_value(w, p.second[i])},
                     {"difference", block_value(w, p.difference[i])},
                     {"hamming_weight", std::popcount(p.difference[i])}};
        if (p.ops[i].kind == spn::step_kind::subst) {
            json boxes = json::array();
            for (unsigned b = 0; b < p.active_count[i]; ++b) {
                const spn::active_sbox &a = p.active[i][b];
                boxes.push_back(
                    {{"position", a.position}, {"in", a.in}, {"out", a.out}, {"count", a.count}});
            }
            step["sboxes"] = std::move(boxes);
        }
        steps.push_back(step);
    }
    head["steps"] = std::move(steps);
    return head;
}

json sbox_json(const std::uint8_t subst[16], const spn::sbox_profile &p) {
    json j = permutation_json(subst, 16);
    j["involution"] = p.permutation ? json(p.involution) : nullptr;
    j["ddt"] = rows(p.ddt);
    j["differential_uniformity"] = p.differential_uniformity;
    j["lat"] = rows(p.lat);
    j["linearity"] = p.linearity;
    j["nonlinearity"] = p.nonlinearity;
    j["bct"] = p.permutation ? rows(p.bct) : nullptr;
    j["boomerang_uniformity"] = p.permutation ? json(p.boomerang_uniformity) : nullptr;
    j["autocorrelation"] = rows(p.autocorrelation);
    json structures = json::array();
    for (unsigned i = 0; i < p.structure_count; ++i) {
        const spn::linear_structure &s = p.structures[i];
        structures.push_back({s.a, s.b, s.c});
    }
    j["linear_structures"] = std::move(structures);
    j["degree"] = p.degree;
    j["degrees"] = p.degrees;
    json anf = json::array();
    for (const std::uint16_t bit : p.anf) {
        anf.push_back(anf_terms(bit));
    }
    j["anf"] = std::move(anf);
    j["balanced"] = p.balanced;
    j["differential_branch_number"] = p.differential_branch;
    j["linear_branch_number"] = p.linear_branch;
    j["standing"] = p.permutation ? standing_json(p.among_permutations) : nullptr;
    j["optimal"] = p.optimal;
    return j;
}

json pbox_json(const std::uint8_t perm[8], const std::uint8_t sources[2][2], bool mixes) {
    json j = permutation_json(perm, 8);
    j["nibble_sources"] = json::array({list_of(sources[0], 2), list_of(sources[1], 2)});
    j["mixes_nibbles"] = mixes;
    return j;
}

json wide_pbox_json(const std::uint8_t *pbox, unsigned width,
                    const std::uint8_t sources[spn::max_nibbles][spn::max_nibbles],
                    const unsigned reach[], bool full) {
    const unsigned nibbles = width / 4;
    json j = permutation_json(pbox, width);
    json rows_of = json::array();
    for (unsigned o = 0; o < nibbles; ++o) {
        rows_of.push_back(list_of(sources[o], nibbles));
    }
    j["nibble_sources"] = std::move(rows_of);
    json reached = json::array();
    for (unsigned s = 0; s < nibbles; ++s) {
        reached.push_back(spn::bit_positions(reach[s]));
    }
    j["reach_after_two_rounds"] = std::move(reached);
    j["full_diffusion_after_two_rounds"] = full;
    if (width > 16) {
        j["rounds_to_full_diffusion"] = spn::rounds_to_full_diffusion(pbox, width);
    }
    return j;
}

json proportion_json(const spn::sampled_proportion &p) {
    return {{"estimate", p.estimate}, {"low", p.low}, {"high", p.high}, {"count", p.count}};
}

json sampled_avalanche_json(json head, const spn::network &n, const spn::sampled_avalanche &a) {
    head["sampled"] = true;
    head["samples"] = a.samples;
    head["seed"] = a.seed;
    head["flip"] = json::array();
    for (unsigned i = 0; i < a.width; ++i) {
        json row = json::array();
        for (unsigned j = 0; j < a.width; ++j) {
            row.push_back(proportion_json(spn::sampled_flip_share(a, i, j)));
        }
        head["flip"].push_back(row);
    }
    head["steps"] = json::array();
    for (unsigned t = 0; t < a.step_count; ++t) {
        const spn::sampled_mean m = spn::sampled_changed_bits(a, t);
        head["steps"].push_back(
            {{"step", spn::network_step_name(n, n.steps[t])},
             {"mean_changed_bits", {{"estimate", m.estimate}, {"low", m.low}, {"high", m.high}}}});
    }
    const spn::sampled_deviation d = spn::sampled_sac_deviation(a);
    head["sac_deviation"] = {{"estimate", d.estimate}, {"at_most", d.high}};
    return head;
}

json avalanche_json(json head, const spn::network &n, const spn::avalanche_counts &c,
                    const std::uint64_t *seed) {
    head["keys_counted"] = c.keys_counted;
    if (seed != nullptr) {
        head["seed"] = *seed;
    }
    head["flip"] = json::array();
    for (unsigned i = 0; i < c.width; ++i) {
        std::vector<double> row;
        for (unsigned k = 0; k < c.width; ++k) {
            row.push_back(spn::flip_share(c, i, k));
        }
        head["flip"].push_back(row);
    }
    head["steps"] = json::array();
    for (unsigned t = 0; t < c.step_count; ++t) {
        head["steps"].push_back({{"step", spn::network_step_name(n, n.steps[t])},
                                 {"mean_changed_bits", spn::mean_changed_bits(c, t)}});
    }
    head["sac_deviation"] = spn::sac_deviation(c);
    head["bic"] = spn::bit_independence(c);
    return head;
}

// Blocks as a list, each as block_value writes it.
json block_list(unsigned width, const spn::block *v, unsigned count) {
    json list = json::array();
    for (unsigned i = 0; i < count; ++i) {
        list.push_back(block_value(width, v[i]));
    }
    return list;
}

json trail_json(const spn::network &n, const spn::trail &t, bool path) {
    const bool diff = is_differential(t.kind);
    json boxes = json::array();
    for (unsigned i = 0; i < t.sbox_count; ++i) {
        const spn::trail_sbox &b = t.sboxes[i];
        boxes.push_back({{"layer", b.layer},
                         {"position", b.position},
                         {"in", b.in},
                         {"out", b.out},
                         {diff ? "count" : "lat", b.entry}});
    }
    json j;
    j[diff ? "input_difference" : "input_mask"] = block_value(n.width, t.input);
    j[diff ? "output_difference" : "output_mask"] = block_value(n.width, t.output);
    add_value(j, t);
    j["fraction"] = fraction_text(t.numerator, t.denominator_log2);
    j["layer_inputs"] = block_list(n.width, t.at_layer, t.layers);
    j["sboxes"] = std::move(boxes);
    if (path) {
        spn::block values[spn::max_network_steps];
        spn::trail_path(n, t, values);
        j["path"] = block_list(n.width, values, t.end);
    }
    return j;
}

json key_parity_json(const spn::network &n, const spn::trail &t, unsigned value) {
    spn::block masks[spn::max_round_keys];
    spn::key_parity_masks(n, t, masks);
    return {{"masks", block_list(n.width, masks, n.key_count)}, {"value", value}};
}

namespace {

// The S-layers the trails of the last-round attacks' distinguisher cross (every one but the
// last, none in a network without one) and how many the network has.
void add_layer_counts(json &head, const spn::network &n) {
    const unsigned s_layers = spn::s_layer_count(n);
    head["layers"] = s_layers == 0 ? 0 : s_layers - 1;
    head["s_layers"] = s_layers;
}

} // namespace

json trails_json(json head, const spn::network &n, spn::statistic kind,
                 const std::vector<spn::trail> &trails, const spn::block keys[],
                 const std::vector<double> &exact, const unsigned *drawn_end) {
    add_layer_counts(head, n);
    if (drawn_end != nullptr) {
        head["end"] = *drawn_end;
    }
    json list = json::array();
    for (std::size_t i = 0; i < trails.size(); ++i) {
        const spn::trail &t = trails[i];
        json j = trail_json(n, t, drawn_end != nullptr);
        j["exact"] = exact[i];
        if (!is_differential(kind)) {
            j["key_parity"] = key_parity_json(n, t, spn::key_parity(n, t, keys));
        }
        list.push_back(j);
    }
    head[list_name(kind)] = std::move(list);
    return head;
}

json trails_json(json head, const spn::network &n, spn::statistic kind,
                 const std::vector<spn::trail> &trails, const spn::key_mean &mean) {
    add_layer_counts(head, n);
    head["mean_over"] = {{"keys_counted", mean.keys_counted}, {"sampled", mean.sampled}};
    if (mean.sampled) {
        head["mean_over"]["seed"] = mean.seed;
    }
    json list = json::array();
    for (std::size_t i = 0; i < trails.size(); ++i) {
        json j = trail_json(n, trails[i], false);
        j["mean"] = mean.values[i];
        if (mean.sampled) {
            j["low"] = mean.estimates[i].low;
            j["high"] = mean.estimates[i].high;
        }
        list.push_back(j);
    }
    head[list_name(kind)] = std::move(list);
    return head;
}

json known_json(const spn::known_result &r, const spn::contradiction &clash, json name) {
    json j = {{"tried", spn::key_count},
              {"fitting_keys", std::vector<unsigned>(r.fitting_keys, r.fitting_keys + r.found)},
              {"left_after", std::vector<unsigned>(r.left_after, r.left_after + r.steps)}};
    if (clash.found) {
        j["contradiction"] = {{"offset", clash.offset},
                              {"plain_byte", clash.plain_byte},
                              {"cipher_byte", clash.cipher_byte},
                              {"earlier_cipher_byte", clash.earlier_cipher_byte}};
    }
    j.update(name);
    return j;
}

json known_page_json(const spn::known_result &r, const spn::known_pairs &pairs, json name,
                     const std::string &ciphertext) {
    json j = known_json(r, spn::contradiction{}, std::move(name));
    j["distinct"] = pairs.count;
    j["ciphertext"] = ciphertext;
    return j;
}

json ciphertext_only_json(const spn::text_findings &f, const std::uint16_t agree[],
                          std::uint64_t length, std::uint64_t window, const std::string &first_line,
                          const std::vector<std::string> &warnings, json name) {
    json j = search_head(f, agree, length, window);
    j["first_line"] = first_line;
    j["warnings"] = warnings;
    j.update(name);
    return j;
}

json ciphertext_only_page_json(const spn::text_findings &f, const std::uint16_t agree[],
                               std::uint64_t length, json name, const std::string &plain,
                               const std::uint64_t cipher_histogram[256],
                               const std::uint64_t plain_histogram[256]) {
    json j = search_head(f, agree, length, length);
    j.update(name);
    j["plain"] = plain;
    j["histogram"] = std::vector<std::uint64_t>(cipher_histogram, cipher_histogram + 256);
    j["plain_histogram"] = std::vector<std::uint64_t>(plain_histogram, plain_histogram + 256);
    return j;
}

json key_groups_json(const spn::key_groups &g, const std::uint16_t first_equal[], json name) {
    json j = {{"key_count", spn::key_count},
              {"codebooks", g.codebooks},
              {"largest_group", g.largest_group}};
    std::vector<unsigned> members;
    for (std::uint32_t key = 0; key < spn::key_count; ++key) {
        if (first_equal[key] == g.largest_first) {
            members.push_back(key);
        }
    }
    j["largest_group_keys"] = members;
    j.update(name);
    return j;
}

json chosen_json(const std::string &file, unsigned width, spn::block difference,
                 std::uint64_t pairs, std::size_t blocks, std::uint64_t seed) {
    return {{"file", file},
            {"difference", block_value(width, difference)},
            {"pairs", pairs},
            {"blocks", blocks},
            {"seed", seed}};
}

json attack_json(const spn::network &n, const spn::attack_result &a, const std::string &network) {
    const bool diff = is_differential(a.kind);
    const spn::expectation e = spn::expected_scores(a);
    // Every guess, or the 65,536 best (spn::max_ranked): each object's members put in place, which
    // takes a third of the time of an initializer list (whose members are made arrays first).
    json candidates = json::array();
    candidates.get_ref<json::array_t &>().reserve(a.candidates.size());
    for (const spn::subkey_score &c : a.candidates) {
        json item = json::object();
        json::object_t &members = item.get_ref<json::object_t &>();
        members.reserve(diff ? 2 : 3);
        members.emplace_back("subkey", block_value(n.width, c.subkey));
        members.emplace_back("count", c.count);
        if (!diff) {
            members.emplace_back("bias", c.bias);
        }
        candidates.push_back(std::move(item));
    }
    json j;
    j["method"] = method_name(a.kind);
    j["network"] = network;
    j[diff ? "input_difference" : "input_mask"] = block_value(n.width, a.t.input);
    j[diff ? "output_difference" : "output_mask"] = block_value(n.width, a.t.output);
    j["pairs"] = a.pairs;
    j["pairs_needed"] = spn::pairs_needed(a.t, spn::attack_algorithm::last_round);
    if (diff) {
        j["kept"] = a.kept;
    }
    add_value(j, a.t);
    j["round_key"] = n.key_names[a.key];
    j["target_bits"] = block_value(n.width, a.target);
    j["guesses"] = a.guesses;
    j["expected"] = {{"right", e.right}, {"wrong", e.wrong}};
    if (a.kind == spn::statistic::differential) {
        j["suggestions"] = a.suggestions;
    }
    j["candidates"] = std::move(candidates);
    const bool recovered = spn::has_winner(a);
    j["recovered"] = recovered;
    j["subkey"] = recovered ? block_value(n.width, a.candidates.front().subkey) : json(nullptr);
    if (!recovered) {
        j["tied"] = tied_guesses(n.width, a);
    }
    if (!diff) {
        json parity = key_parity_json(n, a.t, spn::parity_of_winner(a));
        if (!recovered) {
            parity["value"] = nullptr;
        }
        j["key_parity"] = parity;
    }
    return j;
}

json parity_attack_json(const spn::network &n, const spn::trail &t, const spn::parity_result &p,
                        const std::string &network) {
    json j;
    j["method"] = "linear";
    j["algorithm"] = 1;
    j["network"] = network;
    j["input_mask"] = block_value(n.width, t.input);
    j["output_mask"] = block_value(n.width, t.output);
    j["pairs"] = p.pairs;
    j["pairs_needed"] = spn::pairs_needed(t, spn::attack_algorithm::parity);
    add_value(j, t);
    j["count"] = p.count;
    j["recovered"] = p.majority;
    json parity = key_parity_json(n, t, p.parity);
    if (!p.majority) {
        parity["value"] = nullptr;
    }
    j["key_parity"] = parity;
    j["margin"] = p.margin;
    j["expected_margin"] = p.expected;
    return j;
}

json attack_page_json(const spn::network &n, const spn::trail &t, const spn::attack_result *a,
                      const spn::parity_result *p, unsigned round_key, const std::string &network,
                      std::uint64_t seed) {
    json j = a != nullptr ? attack_json(n, *a, network) : parity_attack_json(n, t, *p, network);
    j["seed"] = std::to_string(seed);
    if (a != nullptr) {
        j["round_key_index"] = round_key;
        j["ties"] = spn::ties_guesses(n, t.kind, t.output);
    }
    j["trail"] = trail_json(n, t, true);
    return j;
}

json full_json(const spn::network &n, const spn::full_result &f, spn::statistic kind,
               const std::string &network, bool tool, std::uint64_t seed) {
    const bool diff = is_differential(kind);
    json stages = json::array();
    for (const spn::stage &st : f.stages) {
        json j = {{"kind", stage_kind_name(st.kind)},
                  {"round_key", n.key_names[st.key]},
                  {"target_bits", block_value(n.width, st.target)},
                  {"found", block_value(n.width, st.found)},
                  {"pairs", st.pairs},
                  {"trials", st.trials}};
        if (st.kind == spn::stage_kind::counters) {
            const spn::trail &t = st.attack.t;
            if (spn::has_winner(st.attack)) {
                j["winner"] = block_value(n.width, st.attack.candidates.front().subkey);
            } else {
                j["winner"] = nullptr;
                j["tied"] = tied_guesses(n.width, st.attack);
            }
            j[diff ? "input_difference" : "input_mask"] = block_value(n.width, t.input);
            j[diff ? "output_difference" : "output_mask"] = block_value(n.width, t.output);
            add_value(j, t);
        }
        stages.push_back(j);
    }
    json j;
    j["method"] = method_name(kind);
    j["full"] = true;
    j["network"] = network;
    j["stages"] = std::move(stages);
    if (diff) {
        j["seed"] = seed;
        j["enciphered"] = f.enciphered;
    }
    j["trials"] = f.trials;
    j["key_bits"] = f.key_bits;
    j["complete"] = f.complete;
    if (f.complete) {
        j["keys"] = round_keys(n, f.keys);
        if (tool) {
            j["key"] = static_cast<unsigned>(tool_key(f.keys));
        }
        if (f.master_found) {
            std::string hex;
            for (unsigned b = 0; b < spn::master_key_bytes(n.schedule); ++b) {
                hex += spn::hex_of_width(8, f.master[b]).substr(2);
            }
            j["master_key"] = hex;
        }
    } else {
        j["missing"] = f.missing;
    }
    return j;
}

json experiment_json(const spn::network &n, spn::statistic kind, const spn::trail &t,
                     const std::vector<spn::experiment> &points, const std::string &network,
                     std::uint64_t seed) {
    json list = json::array();
    for (const spn::experiment &e : points) {
        list.push_back({{"pairs", e.pairs}, {"trials", e.trials}, {"successes", e.successes}});
    }
    json j = {{"method", method_name(kind)}, {"network", network}};
    j["trail"] = trail_json(n, t, true);
    j["seed"] = std::to_string(seed);
    j["points"] = std::move(list);
    return j;
}

json secret_json(const spn::network &n, const spn::block keys[], bool tool) {
    json j = {{"keys", round_keys(n, keys)}};
    if (tool) {
        j["key"] = tool_key(keys);
    }
    return j;
}

json configuration_json(const spn::network &n, const spn::block keys[], const std::string &name,
                        bool tool, const std::string &master_key) {
    json j;
    j["network"] = name;
    if (tool) {
        j["cipher"] = name;
        j["key"] = tool_key(keys);
    }
    j["width"] = n.width;
    j["sbox"] = list_of(n.sbox, 16);
    j["pbox"] = list_of(n.pbox, n.width);
    json names = json::array();
    for (unsigned k = 0; k < n.key_count; ++k) {
        names.push_back(n.key_names[k]);
    }
    j["key_names"] = std::move(names);
    j["keys"] = round_keys(n, keys);
    json steps = json::array();
    for (unsigned i = 0; i < n.step_count; ++i) {
        json step = {{"step", spn::network_step_name(n, n.steps[i])},
                     {"kind", step_kind_name(n.steps[i])}};
        if (n.steps[i].kind == spn::step_kind::key) {
            step["round_key_index"] = n.steps[i].key;
        }
        if (n.steps[i].kind == spn::step_kind::constant) {
            step["constant"] = block_value(n.width, n.constants[n.steps[i].key]);
        }
        steps.push_back(step);
    }
    j["steps"] = std::move(steps);
    if (spn::has_schedule(n)) {
        j["schedule"] = spn::schedule_name(n.schedule);
        j["rounds"] = n.rounds;
        j["master_key"] = master_key;
    }
    j["searchable"] = spn::searchable(n);
    unsigned end = 0;
    spn::last_round r{};
    j["last_round"] = spn::attack_shape(n, &end, r);
    const std::string keys_text =
        spn::has_schedule(n) ? master_key : round_keys_lines(n, keys, tool);
    j["texts"] = {{"sbox", spn::numbers_text(n.sbox, 16)},
                  {"pbox", spn::numbers_text(n.pbox, n.width)},
                  {"keys", keys_text}};
    json files;
    if (tool) {
        files["key.txt"] = keys_text + "\n";
        files["subst.txt"] = table_lines(n.sbox, 16);
        files["perm.txt"] = table_lines(n.pbox, 8);
    } else {
        if (name == "network.txt") {
            files["network.txt"] = spn::network_text(n);
        }
        if (spn::has_schedule(n)) {
            files["key.txt"] = master_key + "\n";
        }
        files["keys.txt"] = spn::round_keys_text(n, keys);
    }
    j["files"] = std::move(files);
    return j;
}

} // namespace results
