// Networks from Python: the presets, on the tables a learner gives or their own, network files'
// text, seeded configurations and round keys, and keys files' text.
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "python/module.hpp"
#include "study/keygen.hpp"

namespace spnpy {

namespace {

constexpr std::uint8_t identity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr const char *preset_names[] = {"whitened",  "final",      "heys",
                                        "present80", "present128", "gift64"};

std::string preset_list() {
    std::string names;
    for (std::size_t i = 0; i < std::size(preset_names); ++i) {
        names += std::string(i == 0                             ? ""
                             : i + 1 == std::size(preset_names) ? " or "
                                                                : ", ") +
                 preset_names[i];
    }
    return names;
}

std::vector<unsigned> list_of(const std::uint8_t *table, unsigned n) {
    return {table, table + n};
}

// The rounds a real cipher is cut to: all of them when value is None, else 1 to the full count,
// refused in spnlab's words.
unsigned rounds_of(const spn::network &full, const std::string &name, const py::object &value) {
    if (value.is_none()) {
        return full.full_rounds;
    }
    std::uint64_t r = 0;
    if (!unsigned_of(value, &r) || r < 1 || r > full.full_rounds) {
        refuse(py::str(value).cast<std::string>() + " is not a round count of " + name +
               ": give 1 to " + std::to_string(full.full_rounds));
    }
    return static_cast<unsigned>(r);
}

// A real cipher (present80, present128, gift64), cut to its first rounds: its own tables, its
// key schedule, and the name results give it, the preset's whatever its rounds, as spnlab's.
network_object real_cipher(const std::string &name, const spn::network &full,
                           const py::object &sbox, const py::object &pbox,
                           const py::object &rounds) {
    if (!sbox.is_none() || !pbox.is_none()) {
        refuse(name + ": a real cipher keeps its own S-box and P-box; a network of other tables "
                      "is a network file's text (spn.parse_network)");
    }
    network_object o;
    o.label = name;
    spn::cipher_network(name, rounds_of(full, name, rounds), o.net);
    return o;
}

// A preset by its name, on the tables given (those of the preset where none is given). The
// tools' ciphers are built on a configuration's tables, which must be given; Heys' cipher on
// tables of a learner's own is a network of its own, named as a network file would be.
network_object preset(const std::string &name, const py::object &sbox, const py::object &pbox,
                      const py::object &own_name, const py::object &rounds, bool cipher) {
    spn::network shape{};
    if (!spn::preset_network(name, identity, identity, shape)) {
        refuse(name + " is not a network here: " + preset_list());
    }
    if (spn::has_schedule(shape)) {
        return real_cipher(name, shape, sbox, pbox, rounds);
    }
    if (!rounds.is_none()) {
        refuse("rounds= goes with the real ciphers present80, present128 and gift64, which it "
               "cuts to their first rounds");
    }
    const bool tool = spn::is_tool_network(shape);
    if (tool && (sbox.is_none() || pbox.is_none())) {
        refuse(name + ": the tools' ciphers are built on a configuration's tables: give sbox= "
                      "and pbox=");
    }
    network_object o;
    o.label = name;
    o.cipher = cipher;
    o.net = shape;
    if (sbox.is_none() && pbox.is_none()) {
        return o;
    }
    const std::string text =
        "width " + std::to_string(shape.width) + "\nsbox " +
        (sbox.is_none() ? spn::numbers_text(shape.sbox, 16) : table_text(sbox, "S-box", 15)) +
        "\npbox " +
        (pbox.is_none() ? spn::numbers_text(shape.pbox, shape.width)
                        : table_text(pbox, "P-box", shape.width - 1)) +
        "\n" + spn::network_keys_and_steps(shape);
    const spn::network parsed = parsed_network(text, false);
    if (tool) {
        spn::tool_network(std::strcmp(shape.name, "whitened") == 0 ? spn::cipher_kind::whitened
                                                                   : spn::cipher_kind::final_perm,
                          parsed.pbox, parsed.sbox, o.net);
        return o;
    }
    const bool same = std::equal(parsed.sbox, parsed.sbox + 16, shape.sbox) &&
                      std::equal(parsed.pbox, parsed.pbox + shape.width, shape.pbox);
    if (!same) {
        o.net = parsed;
        o.label = own_name.is_none() ? "network.txt" : own_name.cast<std::string>();
    }
    return o;
}

network_object network_of_text(const std::string &text, const std::string &name) {
    network_object o;
    o.net = parsed_network(text, true);
    o.label = name;
    return o;
}

py::dict config_dict(const spn::config &c) {
    py::dict d;
    d["key"] = c.key;
    d["sbox"] = list_of(c.subst, 16);
    d["pbox"] = list_of(c.perm, 8);
    return d;
}

py::dict seeded_config(const py::object &seed) {
    spn::config c{};
    if (seed.is_none()) {
        if (!spn::random_config(c)) {
            refuse(std::string("getentropy: ") + std::strerror(errno));
        }
    } else {
        spn::seeded_config(seed_of(seed), c);
    }
    return config_dict(c);
}

// A real cipher's master key as keygen --network NAME --seed SEED draws it (from the system's
// random source without a seed), into master.
void drawn_master_key(const network_object &n, const py::object &seed,
                      std::uint8_t master[spn::max_master_key_bytes]) {
    std::uint64_t s = 0;
    const bool seeded = !seed.is_none();
    if (seeded) {
        s = seed_of(seed);
    }
    if (!spn::draw_master_key(n.net.schedule, master, seeded ? &s : nullptr)) {
        refuse(std::string("getentropy: ") + std::strerror(errno));
    }
}

std::string draw_master_key(const network_object &n, const py::object &seed) {
    if (!spn::has_schedule(n.net)) {
        refuse(n.label + ": a master key goes with the real ciphers present80, present128 and "
                         "gift64, whose key schedules derive the round keys");
    }
    std::uint8_t master[spn::max_master_key_bytes] = {};
    drawn_master_key(n, seed, master);
    std::string digits;
    char hex[4];
    for (unsigned i = 0; i < spn::master_key_bytes(n.net.schedule); ++i) {
        std::snprintf(hex, sizeof hex, "%02X", master[i]);
        digits += hex;
    }
    return digits;
}

// Round keys as keygen writes them: drawn for a network, or for a real cipher those its
// schedule gives under the master key keygen draws.
std::vector<std::uint64_t> draw_keys(const network_object &n, const py::object &seed) {
    spn::block keys[spn::max_round_keys] = {};
    if (spn::has_schedule(n.net)) {
        std::uint8_t master[spn::max_master_key_bytes] = {};
        drawn_master_key(n, seed, master);
        spn::schedule_keys(n.net, master, keys);
        return {keys, keys + n.net.key_count};
    }
    spn::network shape = n.net;
    std::uint64_t s = 0;
    const bool seeded = !seed.is_none();
    if (seeded) {
        s = seed_of(seed);
    }
    if (!spn::draw_network_keys(shape, keys, false, seeded ? &s : nullptr)) {
        refuse(std::string("getentropy: ") + std::strerror(errno));
    }
    return {keys, keys + n.net.key_count};
}

std::vector<std::uint64_t> parse_keys(const network_object &n, const std::string &text) {
    spn::block keys[spn::max_round_keys] = {};
    spn::parse_error e;
    if (!spn::parse_round_keys(text, n.net, keys, e)) {
        refuse("line " + std::to_string(e.line) + ": " + e.message);
    }
    return {keys, keys + n.net.key_count};
}

std::string keys_text(const network_object &n, const py::object &keys) {
    const round_keys k = keys_of(n, py::none(), keys, true);
    return spn::round_keys_text(n.net, k.keys);
}

std::string describe(const network_object &n) {
    const std::string rounds = spn::has_schedule(n.net)
                                   ? ", " + std::to_string(n.net.rounds) + " of " +
                                         std::to_string(n.net.full_rounds) + " rounds"
                                   : "";
    return "<spn.Network " + n.label + rounds + ": " + std::to_string(n.net.width) +
           "-bit blocks, " + std::to_string(n.net.key_count) + " round key" +
           (n.net.key_count == 1 ? "" : "s") + ", " + std::to_string(n.net.step_count) + " steps" +
           (n.cipher ? ", the tools' cipher>" : ">");
}

} // namespace

void add_networks(py::module_ &m) {
    py::class_<network_object>(m, "Network",
                               "A network: its tables and steps, and the name its results give "
                               "it. Made by spn.network, spn.cipher and spn.parse_network.")
        .def_property_readonly(
            "name", [](const network_object &n) { return n.label; },
            "the name results give it: a preset's, or that of a network file")
        .def_property_readonly(
            "width", [](const network_object &n) { return n.net.width; }, "bits of a block")
        .def_property_readonly("dtype", dtype_of,
                               "the NumPy type of its blocks in arrays: uint16 (spn.block_dtype) "
                               "up to 16 bits, uint64 beyond")
        .def_property_readonly(
            "sbox", [](const network_object &n) { return list_of(n.net.sbox, 16); },
            "the S-box: x becomes sbox[x]")
        .def_property_readonly(
            "pbox", [](const network_object &n) { return list_of(n.net.pbox, n.net.width); },
            "the P-box: bit i goes to bit pbox[i], bit 0 the least significant")
        .def_property_readonly(
            "key_names",
            [](const network_object &n) {
                return std::vector<std::string>(n.net.key_names, n.net.key_names + n.net.key_count);
            },
            "the round keys' names, in the order keys= takes them")
        .def_property_readonly(
            "steps",
            [](const network_object &n) {
                std::vector<std::string> names;
                for (unsigned i = 0; i < n.net.step_count; ++i) {
                    names.push_back(spn::network_step_name(n.net, n.net.steps[i]));
                }
                return names;
            },
            "the steps enciphering, by name: \"xor K1\", \"S\", \"P\"")
        .def_property_readonly(
            "s_layers", [](const network_object &n) { return spn::s_layer_count(n.net); },
            "how many S-layers the steps hold")
        .def_property_readonly(
            "key_bits", [](const network_object &n) { return spn::key_bits(n.net); },
            "how many bits the round keys hold in all")
        .def_property_readonly(
            "rounds",
            [](const network_object &n) -> py::object {
                if (!spn::has_schedule(n.net)) {
                    return py::none();
                }
                return py::int_(n.net.rounds);
            },
            "the rounds a real cipher (present80, present128, gift64) is cut to; None for other "
            "networks")
        .def_property_readonly(
            "schedule",
            [](const network_object &n) -> py::object {
                if (!spn::has_schedule(n.net)) {
                    return py::none();
                }
                return py::str(spn::schedule_name(n.net.schedule));
            },
            "the cipher whose key schedule derives the round keys from key=, as its designers "
            "name it (\"PRESENT-80\", \"PRESENT-128\", \"GIFT-64\"); None for other networks")
        .def_property_readonly(
            "cipher", [](const network_object &n) { return n.cipher; },
            "whether it stands for the tools' cipher of a configuration (spn.cipher), whose "
            "results give its 16-bit key")
        .def_property_readonly(
            "text", [](const network_object &n) { return spn::network_text(n.net); },
            "the network as a network file holds it, its steps drawn in comments (spnlab "
            "network)")
        .def("__repr__", describe);

    m.def(
        "network",
        [](const std::string &name, const py::object &sbox, const py::object &pbox,
           const py::object &own_name,
           const py::object &rounds) { return preset(name, sbox, pbox, own_name, rounds, false); },
        py::arg("name"), py::arg("sbox") = py::none(), py::arg("pbox") = py::none(), py::kw_only(),
        py::arg("own_name") = py::none(), py::arg("rounds") = py::none(),
        "A preset network, as spnlab --network NAME [--rounds R] takes it: whitened and final "
        "(the tools' ciphers) on the tables given, heys on its own tables or on those given, "
        "and the 64-bit ciphers present80, present128 and gift64 on their own, cut to their "
        "first rounds rounds (all of them unless given). Heys' steps on other tables make a "
        "network of its own, named own_name (network.txt unless given).");
    m.def(
        "cipher",
        [](const std::string &name, const py::object &sbox, const py::object &pbox) {
            if (name != "whitened" && name != "final") {
                refuse(name + " is not one of the tools' ciphers: whitened or final");
            }
            return preset(name, sbox, pbox, py::none(), py::none(), true);
        },
        py::arg("name"), py::arg("sbox"), py::arg("pbox"),
        "The tools' cipher of a configuration, as spnlab takes it without --network: whitened "
        "(textseal's) or final (rawseal's, spnlab --raw) on the S-box and the P-box given. Its "
        "results name it and its 16-bit key, given as key=.");
    m.def("parse_network", network_of_text, py::arg("text"), py::arg("name") = "network.txt",
          "A network from a network file's text, refused with the file's line and reason; "
          "named name in its results, as spnlab names a network file by its path.");
    m.def(
        "presets",
        [] { return std::vector<std::string>(std::begin(preset_names), std::end(preset_names)); },
        "The presets' names, as spn.network takes them.");
    m.def("seeded_config", seeded_config, py::arg("seed") = py::none(),
          "A configuration as spnlab keygen --seed SEED writes it: {\"key\": K, \"sbox\": [...], "
          "\"pbox\": [...]}; from the system's random source without a seed.");
    m.def("draw_network_keys", draw_keys, py::arg("net"), py::arg("seed") = py::none(),
          "Round keys for the network, as spnlab keygen --network NET --seed SEED writes them "
          "(for a real cipher, those its schedule gives under the master key keygen draws, its "
          "keys.txt); from the system's random source without a seed.");
    m.def("draw_master_key", draw_master_key, py::arg("net"), py::arg("seed") = py::none(),
          "A real cipher's master key as spnlab keygen --network NAME --seed SEED writes it in "
          "key.txt, its hexadecimal digits (key= takes them); from the system's random source "
          "without a seed.");
    m.def("parse_keys", parse_keys, py::arg("net"), py::arg("text"),
          "The round keys of a keys file's text, refused with its line and reason.");
    m.def("keys_text", keys_text, py::arg("net"), py::arg("keys"),
          "The round keys as a keys file holds them, a comment line naming the network first.");
}

} // namespace spnpy
