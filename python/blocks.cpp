// Blocks through a network from Python: arrays enciphered and deciphered, a block's trace, a
// pair's differences, the codebook and the avalanche, as spnlab encipher, trace, pair,
// codebook and avalanche give them.
#include <memory>

#include "python/module.hpp"
#include "results/values.hpp"
#include "study/avalanche.hpp"
#include "study/network_engine.hpp"
#include "study/trails.hpp"

namespace spnpy {

namespace {

// Whether an argument is one block: text, an int or a NumPy scalar, but not an array of them
// (whose index is that of its one element, if it has one).
bool one_block(const py::handle &value) {
    if (py::isinstance<py::array>(value)) {
        return py::reinterpret_borrow<py::array>(value).ndim() == 0;
    }
    return PyUnicode_Check(value.ptr()) || PyIndex_Check(value.ptr());
}

// The blocks of an argument that is one block (an int, or text as spnlab takes it) or many.
std::vector<spn::block> block_list(const network_object &n, const py::handle &value) {
    if (one_block(value)) {
        return {block_of(n, value, "byte")};
    }
    std::vector<spn::block> blocks;
    for (const py::handle item : py::iter(value)) {
        blocks.push_back(block_of(n, item, "byte"));
    }
    if (blocks.empty()) {
        refuse("no block to trace");
    }
    return blocks;
}

py::object transform(const network_object &n, const py::handle &value, const py::object &key,
                     const py::object &keys, spn::direction dir) {
    const round_keys k = keys_of(n, key, keys, true);
    const bool one = one_block(value) && !py::isinstance<py::array>(value);
    std::vector<py::ssize_t> shape;
    std::vector<spn::block> blocks = blocks_of(n, value, "blocks", &shape);
    if (spn::exact_width(n.net)) {
        py::gil_scoped_release unlocked;
        for (spn::block &x : blocks) {
            x = spn::run_network(n.net, dir, x, k.keys);
        }
    } else {
        // A wider network on the sampling engine, as spnlab encipher takes it: the network's
        // plan under the round keys (over 100 KiB: on the heap), then the blocks in batches.
        const auto plan = std::make_unique<spn::sliced_plan>();
        const char *why = "";
        if (!spn::network_plan(n.net, dir, k.keys, *plan, &why)) {
            refuse(n.label + ": " + why);
        }
        py::gil_scoped_release unlocked;
        spn::run_sliced(*plan, blocks.data(), blocks.size());
    }
    if (one) {
        return py::int_(blocks.front());
    }
    return array_of(n, blocks, &shape);
}

py::object encipher(const network_object &n, const py::object &blocks, const py::object &key,
                    const py::object &keys) {
    return transform(n, blocks, key, keys, spn::direction::encipher);
}

py::object decipher(const network_object &n, const py::object &blocks, const py::object &key,
                    const py::object &keys) {
    return transform(n, blocks, key, keys, spn::direction::decipher);
}

py::object trace(const network_object &n, const py::object &blocks, const py::object &key,
                 const py::object &keys) {
    const round_keys k = keys_of(n, key, keys, true);
    const std::vector<spn::block> list = block_list(n, blocks);
    return to_python(results::trace_json(head_of(n, k), n.net, k.keys, list));
}

py::object codebook(const network_object &n, const py::object &key, const py::object &keys) {
    refuse_wide(n, results::wide_codebook);
    const round_keys k = keys_of(n, key, keys, true);
    if (n.net.width != 8) {
        refuse(n.label + ": " + std::to_string(n.net.width) +
               "-bit blocks: the codebook is a table of bytes; spn.encipher of every block "
               "gives a wider one as an array");
    }
    std::uint8_t enc[256];
    std::uint8_t dec[256];
    for (unsigned x = 0; x < 256; ++x) {
        const auto b = static_cast<spn::block>(x);
        enc[x] =
            static_cast<std::uint8_t>(spn::run_network(n.net, spn::direction::encipher, b, k.keys));
        dec[x] =
            static_cast<std::uint8_t>(spn::run_network(n.net, spn::direction::decipher, b, k.keys));
    }
    return to_python(results::codebook_json(head_of(n, k), enc, dec));
}

py::object pair(const network_object &n, const py::object &block, const py::object &difference,
                const py::object &key, const py::object &keys) {
    const round_keys k = keys_of(n, key, keys, true);
    const spn::block x = block_of(n, block, "byte");
    const spn::block d = block_of(n, difference, "difference", refusal::nonzero);
    return to_python(
        results::pair_json(head_of(n, k), n.net, x, d, spn::trace_pair(n.net, x, d, k.keys)));
}

// The inputs a flipped bit of a network too wide to count is measured on, by default and at
// most, as spnlab avalanche --samples takes them.
constexpr std::uint64_t default_avalanche_samples = 4096;
constexpr std::uint64_t max_avalanche_samples = std::uint64_t{1} << 20;

// avalanche of a network wider than 16 bits: measured on a sample of inputs under one set of
// round keys, each figure with its sample and interval, as spnlab avalanche --json gives it.
py::object sampled_avalanche(const network_object &n, const py::object &key, const py::object &keys,
                             bool all_keys, const py::object &seed, const py::object &samples) {
    if (all_keys) {
        refuse(n.label + ": " + std::to_string(n.net.width) +
               "-bit blocks: all_keys counts every input under many keys, and the inputs of a "
               "block this wide are measured on a sample under one set of round keys: give it "
               "with key= or keys=");
    }
    const round_keys k = keys_of(n, key, keys, true);
    const std::uint64_t count = samples.is_none()
                                    ? default_avalanche_samples
                                    : count_of(samples, "samples", max_avalanche_samples);
    const std::uint64_t sample_seed = seed.is_none() ? spn::default_sample_seed : seed_of(seed);
    // 32 KiB of counts: on the heap.
    const auto a = std::make_unique<spn::sampled_avalanche>();
    results::json j;
    {
        py::gil_scoped_release unlocked;
        spn::sample_avalanche(n.net, k.keys, count, sample_seed, *a);
        j = results::sampled_avalanche_json(head_of(n, k), n.net, *a);
    }
    return to_python(j);
}

py::object avalanche(const network_object &n, const py::object &key, const py::object &keys,
                     bool all_keys, const py::object &seed, const py::object &samples) {
    if (!spn::exact_width(n.net)) {
        return sampled_avalanche(n, key, keys, all_keys, seed, samples);
    }
    if (!samples.is_none()) {
        refuse("samples= only on a network wider than 16 bits, whose inputs are measured on a "
               "sample");
    }
    if (all_keys && (!key.is_none() || !keys.is_none())) {
        refuse("all_keys counts every key (or a sample of keys): give key= or keys=, or "
               "all_keys=True, not both");
    }
    if (!all_keys && !seed.is_none()) {
        refuse("seed= draws the sample of keys that all_keys=True counts: give it with "
               "all_keys=True");
    }
    const round_keys k = keys_of(n, key, keys, !all_keys);
    const std::uint64_t sample_seed = seed.is_none() ? spn::default_sample_seed : seed_of(seed);
    // Over 8 MiB of tallies: on the heap, and filled by start_avalanche.
    const std::unique_ptr<spn::avalanche_work> work(new spn::avalanche_work);
    const auto counts = std::make_unique<spn::avalanche_counts>();
    results::json j;
    {
        py::gil_scoped_release unlocked;
        spn::start_avalanche(n.net, *work);
        bool sampled = false;
        if (!all_keys) {
            spn::add_key_set(n.net, k.keys, *work);
        } else if (spn::every_key_countable(n.net)) {
            spn::add_every_key(n.net, *work);
        } else {
            sampled = true;
            spn::add_sampled_keys(n.net, spn::default_sampled_key_sets, sample_seed, *work);
        }
        spn::finish_avalanche(*work, *counts);
        j = results::avalanche_json(all_keys ? name_of(n) : head_of(n, k), n.net, *counts,
                                    sampled ? &sample_seed : nullptr);
    }
    return to_python(j);
}

} // namespace

void add_blocks(py::module_ &m) {
    const auto net = py::arg("net");
    m.def("encipher", encipher, net, py::arg("blocks"), py::kw_only(), py::arg("key") = py::none(),
          py::arg("keys") = py::none(),
          "Blocks through the network enciphering, each on its own, as spnlab encipher does to "
          "a file: an array of the blocks' shape (an int for an int). key= is the tools' 16-bit "
          "key, keys= the round keys.");
    m.def("decipher", decipher, net, py::arg("blocks"), py::kw_only(), py::arg("key") = py::none(),
          py::arg("keys") = py::none(),
          "Blocks through the network deciphering, as spnlab decipher does to a file.");
    m.def("trace", trace, net, py::arg("blocks"), py::kw_only(), py::arg("key") = py::none(),
          py::arg("keys") = py::none(),
          "spnlab trace --json: each block (an int, or text as spnlab takes it: 65, \"0x41\", "
          "\"A\") after every step of enciphering, then of deciphering its cipher.");
    m.def("codebook", codebook, net, py::kw_only(), py::arg("key") = py::none(),
          py::arg("keys") = py::none(),
          "spnlab codebook --json: the cipher of every byte, and its decipherment.");
    m.def("pair", pair, net, py::arg("block"), py::arg("difference"), py::kw_only(),
          py::arg("key") = py::none(), py::arg("keys") = py::none(),
          "spnlab pair --json: the block and the block ^ difference after every step, their "
          "difference and the active S-boxes of each S-layer.");
    m.def("avalanche", avalanche, net, py::kw_only(), py::arg("key") = py::none(),
          py::arg("keys") = py::none(), py::arg("all_keys") = false, py::arg("seed") = py::none(),
          py::arg("samples") = py::none(),
          "spnlab avalanche --json: the flip shares, the bits changed after each step, the SAC "
          "deviation and the BIC, under the keys given, or with all_keys=True over every key "
          "(a sample of 64 sets of round keys drawn from seed, 0 unless given, where they are "
          "too many). On a network wider than 16 bits, measured under the keys given on samples "
          "random inputs a flipped bit (4096 unless given, at most 2^20) drawn from seed (0 "
          "unless given): \"sampled\": true, each figure with its count and 95 % interval.");
}

} // namespace spnpy
