// Network files and keys files on arbitrary input: the input is a network file and, after a
// line "%keys", a keys file for it. A refusal names a line of the file and says why in text
// that a terminal shows as it is. A network that parses reads back from its own printed form,
// and so do its round keys (when the keys part parses; otherwise keys made from the input
// stand in); a block then goes through it both ways and back to itself, a pair's difference is
// the difference of the two traces, the best trails of both kinds start and end where the
// search was asked to and follow their own path, and the trace pictures of a block both ways,
// of the pair's difference and of the best trails are drawn in memory (as pixels: the PNG's
// compression would take most of the time). The search is bounded by the S-layers it
// crosses and the pictures by their steps, so that no input runs for long.
//
// The files are lines of words, which byte mutations seldom keep readable: three mutations in
// four work on whole words instead (drop one to three, repeat one, swap two, put another word
// of the input or a word of the format in one's place), as a learner edits such a file.
#include <algorithm>
#include <cairo.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lab/picture.hpp"
#include "study/network.hpp"
#include "study/trails.hpp"

namespace {

// The most S-layers a trail search crosses, for 8-bit blocks and from one input of a 16-bit
// block: a 16-bit search through four S-layers from an input with every S-box active can take
// seconds. The most steps a picture shows: its height grows with them.
constexpr unsigned search_layers_8 = 4;
constexpr unsigned search_layers_16 = 2;
constexpr unsigned picture_steps = 12;
constexpr unsigned top = 2;

void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

unsigned line_count(std::string_view text) {
    unsigned lines = 0;
    for (std::size_t at = 0; at < text.size(); ++lines) {
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    return lines;
}

// A refusal: the line it names is one of the text's, or the one after its last for what is
// missing, and it says why in text that a terminal shows as it is, whatever the file's bytes.
void check_refusal(std::string_view text, const spn::parse_error &e) {
    check(e.line >= 1 && e.line <= line_count(text) + 1);
    check(!e.message.empty());
    check(spn::printable_text(e.message) == e.message);
}

bool same_network(const spn::network &a, const spn::network &b) {
    bool same = a.width == b.width && a.step_count == b.step_count && a.key_count == b.key_count &&
                std::memcmp(a.sbox, b.sbox, 16) == 0 && std::memcmp(a.pbox, b.pbox, a.width) == 0;
    for (unsigned i = 0; same && i < a.step_count; ++i) {
        same = a.steps[i] == b.steps[i];
    }
    for (unsigned k = 0; same && k < a.key_count; ++k) {
        same = std::strcmp(a.key_names[k], b.key_names[k]) == 0;
    }
    same = same && a.constant_count == b.constant_count;
    for (unsigned c = 0; same && c < a.constant_count; ++c) {
        same = std::strcmp(a.constant_names[c], b.constant_names[c]) == 0 &&
               a.constants[c] == b.constants[c];
    }
    return same;
}

void draw(const lab::trace_picture &p) {
    if (p.count > picture_steps) {
        return;
    }
    std::string bytes;
    check(lab::trace_picture_bytes("fuzz", p, lab::picture_format::pixels, &bytes));
}

void trace_both_ways(const spn::network &n, const spn::block keys[], spn::block x) {
    lab::trace_picture p{};
    p.net = n;
    std::memcpy(p.keys, keys, sizeof p.keys);
    p.input = x;
    p.count = spn::trace_network(n, spn::direction::encipher, x, keys, p.ops, p.values);
    check(p.count == n.step_count);
    const spn::block y = p.values[p.count - 1];
    check(y == spn::run_network(n, spn::direction::encipher, x, keys));
    check(spn::run_network(n, spn::direction::decipher, y, keys) == x);
    draw(p);
    p.decipher = true;
    p.input = y;
    p.count = spn::trace_network(n, spn::direction::decipher, y, keys, p.ops, p.values);
    check(p.values[p.count - 1] == x);
    draw(p);
}

void trace_a_pair(const spn::network &n, const spn::block keys[], spn::block x, spn::block d) {
    const spn::pair_path path = spn::trace_pair(n, x, d, keys);
    check(path.count == n.step_count);
    spn::step ops[spn::max_network_steps];
    spn::block second[spn::max_network_steps];
    spn::trace_network(n, spn::direction::encipher, static_cast<spn::block>(x ^ d), keys, ops,
                       second);
    for (unsigned i = 0; i < path.count; ++i) {
        check(path.second[i] == second[i]);
        check(path.difference[i] == (path.first[i] ^ path.second[i]));
    }
    lab::trace_picture p{};
    p.net = n;
    std::memcpy(p.keys, keys, sizeof p.keys);
    p.shows = lab::trace_values::differences;
    p.input = d;
    p.count = path.count;
    std::memcpy(p.ops, path.ops, sizeof p.ops);
    std::memcpy(p.values, path.difference, sizeof p.values);
    draw(p);
}

// The best trails from every input of an 8-bit network, and from one input of a 16-bit one,
// where all 65,535 would take most of a second under the sanitizers.
void search(const spn::network &n, spn::statistic kind, spn::block input) {
    const unsigned end = spn::distinguisher_end(n);
    spn::trail_query q;
    q.top = top;
    q.input = n.width == 16 ? &input : nullptr;
    const std::vector<spn::trail> trails = spn::best_trails(n, kind, end, q);
    check(trails.size() <= top);
    for (const spn::trail &t : trails) {
        check(t.kind == kind && t.end == end && t.input != 0);
        check(q.input == nullptr || t.input == input);
        spn::block values[spn::max_network_steps];
        spn::trail_path(n, t, values);
        check(end == 0 ? t.output == t.input : values[end - 1] == t.output);
    }
    if (!trails.empty()) {
        lab::trace_picture p{};
        lab::trail_picture(n, trails.front(), p);
        draw(p);
    }
}

} // namespace

// The words and blanks of a text, in order: the words are the runs of bytes that are not
// blanks, and each is kept with the blanks after it.
std::vector<std::string> pieces_of(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of(" \n", at);
        end = end == std::string_view::npos ? text.size() : text.find_first_not_of(" \n", end);
        end = end == std::string_view::npos ? text.size() : end;
        pieces.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// Words a network file or a keys file is made of, and a few it refuses.
constexpr const char *vocabulary[] = {
    "S ",     "P ",     "K1 ",     "K2 ",      "0 ",        "1 ",         "7 ",
    "8 ",     "15 ",    "16 ",     "010 ",     "width ",    "sbox ",      "pbox ",
    "keys ",  "steps ", "\n",      "# x\n",    "64 ",       "constants ", "C1 0x8000000000000008 ",
    "0xFF\n", "6,4 ",   "%keys\n", "0x10000 ", "\xC3\xA9 ", "\x01 ",      "\n\n",
};

// cairo and fontconfig keep the fonts they loaded until told to let them go, which the leak
// check at the end would see as lost.
void let_fonts_go() {
    cairo_debug_reset_static_data();
    FcFini();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::atexit(let_fonts_go);
    return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t *data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t *data, std::size_t size,
                                               std::size_t max_size, unsigned seed) {
    std::minstd_rand r(seed);
    std::vector<std::string> pieces =
        pieces_of(std::string_view(reinterpret_cast<const char *>(data), size));
    if (r() % 4 == 0 || pieces.empty()) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    const std::size_t i = r() % pieces.size();
    const std::size_t j = r() % pieces.size();
    switch (r() % 6) {
    case 0:
    case 1: {
        // Deleting, the commonest edit: one to three words.
        const std::size_t n = std::min<std::size_t>(1 + r() % 3, pieces.size() - i);
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i),
                     pieces.begin() + static_cast<std::ptrdiff_t>(i + n));
        break;
    }
    case 2:
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(i), pieces[j]);
        break;
    case 3:
        std::swap(pieces[i], pieces[j]);
        break;
    case 4:
        pieces[i] = pieces[j];
        break;
    default:
        pieces[i] = vocabulary[r() % std::size(vocabulary)];
        break;
    }
    std::string text;
    for (const std::string &p : pieces) {
        text += p;
    }
    if (text.size() > max_size) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    std::memcpy(data, text.data(), text.size());
    return text.size();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t split = input.find("\n%keys\n");
    const std::string_view net_text = input.substr(0, split);
    const std::string_view keys_text =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 7);

    spn::network n{};
    spn::parse_error e;
    if (!spn::parse_network(net_text, n, e)) {
        check_refusal(net_text, e);
        return 0;
    }
    check(n.width >= 8 && n.width <= spn::max_block_bits && n.width % 4 == 0 && n.step_count >= 1 &&
          n.step_count <= spn::max_network_steps && n.key_count <= spn::max_round_keys);
    spn::network back{};
    check(spn::parse_network(spn::network_text(n), back, e));
    check(same_network(n, back));

    spn::block keys[spn::max_round_keys] = {};
    if (spn::parse_round_keys(keys_text, n, keys, e)) {
        spn::block again[spn::max_round_keys] = {};
        check(spn::parse_round_keys(spn::round_keys_text(n, keys), n, again, e));
        check(std::memcmp(keys, again, sizeof keys) == 0);
    } else {
        check_refusal(keys_text, e);
        for (unsigned k = 0; k < n.key_count; ++k) {
            keys[k] = static_cast<spn::block>((size * 0x9E37U + k * 0x7F4AU) & spn::block_mask(n));
        }
    }

    const auto x = static_cast<spn::block>((size * 0x2545U) & spn::block_mask(n));
    const auto d = static_cast<spn::block>(((size * 0x1B3U) | 1U) & spn::block_mask(n));
    trace_both_ways(n, keys, x);
    trace_a_pair(n, keys, x, d);
    const unsigned layers = spn::s_layer_count(n);
    // The searches take networks of at most 16 bits.
    if (spn::exact_width(n) && layers <= 1 + (n.width == 8 ? search_layers_8 : search_layers_16)) {
        search(n, spn::statistic::differential, d);
        search(n, spn::statistic::linear, d);
    }
    return 0;
}
