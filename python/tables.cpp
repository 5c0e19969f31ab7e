// The S-box's and the P-box's analyses from Python: spnlab sbox and pbox's results, and the
// S-box's tables as NumPy arrays.
#include <memory>

#include "python/module.hpp"
#include "study/analysis.hpp"

namespace spnpy {

namespace {

// The S-box of an argument that is a network or a table; any_entries: any 16 entries of
// 0..15, as spnlab sbox takes them, where the tables built on S^-1 take permutations only.
void sbox_argument(const py::handle &value, bool any_entries, std::uint8_t sbox[16]) {
    if (py::isinstance<network_object>(value)) {
        const spn::network &n = value.cast<const network_object &>().net;
        std::copy(n.sbox, n.sbox + 16, sbox);
        return;
    }
    sbox_of(value, any_entries, sbox);
}

template <typename T> py::array_t<std::int64_t> array_16(const T (&table)[16][16]) {
    py::array_t<std::int64_t> a({16, 16});
    auto out = a.mutable_unchecked<2>();
    for (py::ssize_t r = 0; r < 16; ++r) {
        for (py::ssize_t c = 0; c < 16; ++c) {
            out(r, c) = table[r][c];
        }
    }
    return a;
}

py::object sbox(const py::object &value) {
    std::uint8_t s[16];
    sbox_argument(value, true, s);
    const auto p = std::make_unique<spn::sbox_profile>();
    results::json j;
    {
        py::gil_scoped_release unlocked;
        spn::profile_sbox(s, *p);
        j = results::sbox_json(s, *p);
    }
    return to_python(j);
}

py::array_t<std::int64_t> difference_table(const py::object &value) {
    std::uint8_t s[16];
    sbox_argument(value, true, s);
    std::uint8_t t[16][16];
    spn::difference_table(s, t);
    return array_16(t);
}

py::array_t<std::int64_t> linear_table(const py::object &value) {
    std::uint8_t s[16];
    sbox_argument(value, true, s);
    std::int8_t t[16][16];
    spn::linear_table(s, t);
    return array_16(t);
}

py::array_t<std::int64_t> boomerang_table(const py::object &value) {
    std::uint8_t s[16];
    sbox_argument(value, false, s);
    std::uint8_t t[16][16];
    spn::boomerang_table(s, t); // a permutation: sbox_argument refused any other table
    return array_16(t);
}

py::array_t<std::int64_t> autocorrelation_table(const py::object &value) {
    std::uint8_t s[16];
    sbox_argument(value, true, s);
    std::int8_t t[16][16];
    spn::autocorrelation_table(s, t);
    return array_16(t);
}

// The P-box of a network, or a table of 8 to 64 entries (a multiple of 4, as a network file's
// width) made a network's.
spn::network pbox_network(const py::handle &value) {
    if (py::isinstance<network_object>(value)) {
        return value.cast<const network_object &>().net;
    }
    const std::string entries = table_text(value, "P-box", spn::max_block_bits - 1);
    const std::size_t count =
        entries.empty() ? 0 : std::count(entries.begin(), entries.end(), ' ') + 1;
    if (count < 8 || count > spn::max_block_bits || count % 4 != 0) {
        refuse("the P-box has " + std::to_string(count) + (count == 1 ? " entry" : " entries") +
               " where 8 to 64 are needed, a multiple of 4");
    }
    return parsed_network("width " + std::to_string(count) +
                              "\nsbox 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\npbox " + entries +
                              "\nkeys\nsteps P\n",
                          false);
}

py::object pbox(const py::object &value) {
    const spn::network n = pbox_network(value);
    if (n.width == 8) {
        std::uint8_t sources[2][2];
        spn::nibble_sources(n.pbox, sources);
        return to_python(results::pbox_json(n.pbox, sources, spn::mixes_nibbles(n.pbox)));
    }
    spn::nibble_diffusion d{};
    spn::pbox_diffusion(n.pbox, n.width, d);
    return to_python(results::wide_pbox_json(n.pbox, n.width, d.sources, d.reach, d.full));
}

} // namespace

void add_tables(py::module_ &m) {
    m.def("sbox", sbox, py::arg("sbox"),
          "spnlab sbox --json: the S-box's tables, criteria and standing among all "
          "permutations. sbox is a network or a table of 16 entries of 0..15, a permutation "
          "or not.");
    m.def("pbox", pbox, py::arg("pbox"),
          "spnlab pbox --json: the P-box's cycles and how it spreads the nibbles. pbox is a "
          "network or a permutation of 8 to 64 entries (a multiple of 4).");
    m.def("difference_table", difference_table, py::arg("sbox"),
          "The difference distribution table as a 16 x 16 array: [a, b] is the number of x with "
          "S(x) ^ S(x ^ a) = b.");
    m.def("linear_table", linear_table, py::arg("sbox"),
          "The linear approximation table as a 16 x 16 array: [a, b] is the number of x with "
          "a.x = b.S(x), less 8.");
    m.def("boomerang_table", boomerang_table, py::arg("sbox"),
          "The boomerang connectivity table as a 16 x 16 array: [a, b] is the number of x with "
          "S^-1(S(x) ^ b) ^ S^-1(S(x ^ a) ^ b) = a. The S-box must be a permutation.");
    m.def("autocorrelation_table", autocorrelation_table, py::arg("sbox"),
          "The autocorrelation table as a 16 x 16 array: [a, b] is the sum over x of "
          "(-1)^(b.(S(x) ^ S(x ^ a))).");
}

} // namespace spnpy
