// The key searches from Python: every key tried against a known plaintext, against a
// ciphertext of text alone, and the keys grouped by codebook (spnlab attack --known, attack and
// keys).
#include <memory>

#include "python/module.hpp"
#include "results/searches.hpp"
#include "results/values.hpp"
#include "study/attack.hpp"
#include "study/histogram.hpp"

namespace spnpy {

namespace {

// Refuses a network that the searches over all 65,536 keys cannot take.
void check_searchable(const network_object &n) {
    if (!spn::searchable(n.net)) {
        refuse(n.label + ": " +
               results::not_searchable(n.net, "spn.differential_attack, spn.linear_attack"));
    }
}

py::object known_plaintext_search(const network_object &n, const py::object &plain,
                                  const py::object &cipher) {
    refuse_wide(n, results::wide_attacks);
    check_searchable(n);
    const std::vector<std::uint8_t> p = bytes_of(plain, "plain");
    const std::vector<std::uint8_t> c = bytes_of(cipher, "cipher");
    const auto pairs = std::make_unique<spn::known_pairs>();
    const auto r = std::make_unique<spn::known_result>();
    results::json j;
    {
        py::gil_scoped_release unlocked;
        spn::start_pairs(*pairs);
        spn::contradiction clash{};
        const std::size_t common = std::min(p.size(), c.size());
        // A plaintext byte enciphered two ways is the search's answer found early, before the
        // lengths are compared, as spnlab finds it reading the files side by side.
        if (!spn::add_pairs(*pairs, p.data(), c.data(), common)) {
            const auto at = static_cast<std::size_t>(pairs->offset);
            clash = {true, pairs->offset, p[at], c[at],
                     static_cast<std::uint8_t>(pairs->cipher_of[p[at]])};
        } else if (p.size() != c.size()) {
            refuse("cipher: " + std::to_string(c.size()) + " bytes, but plain has " +
                   std::to_string(p.size()) + ": a ciphertext is as long as its plaintext");
        }
        if (common == 0) {
            refuse("plain: empty: no byte pairs to search keys by");
        }
        spn::known_plaintext_search(n.net, *pairs, *r);
        // The pair that contradicts the earlier ones leaves no key.
        if (clash.found) {
            if (r->steps < std::size(r->left_after)) {
                r->left_after[r->steps++] = 0;
            }
            r->found = 0;
        }
        j = results::known_json(*r, clash, search_name_of(n));
    }
    return to_python(j);
}

py::object ciphertext_only_search(const network_object &n, const py::object &cipher) {
    refuse_wide(n, results::wide_attacks);
    check_searchable(n);
    const std::vector<std::uint8_t> c = bytes_of(cipher, "cipher");
    if (c.empty()) {
        refuse("cipher: empty: no bytes to score keys by");
    }
    // The tables of the search, a few hundred KiB each.
    const auto pair_counts = std::make_unique<std::uint64_t[]>(spn::pair_count);
    const auto pair_list = std::make_unique<spn::pair_list>();
    const auto scores = std::make_unique<std::int64_t[]>(spn::key_count);
    const auto agreeing = std::make_unique<std::uint16_t[]>(spn::key_count);
    const auto found = std::make_unique<spn::text_findings>();
    results::json j;
    {
        py::gil_scoped_release unlocked;
        // The window, scored again by its bytes and pairs: the first text_window bytes.
        const std::size_t window = std::min(c.size(), spn::text_window);
        std::uint64_t hist[256] = {};
        std::uint64_t window_hist[256] = {};
        spn::add_histogram(c.data(), window, window_hist);
        spn::add_histogram(c.data(), c.size(), hist);
        spn::add_pair_histogram(c.data(), window, pair_counts.get());
        spn::list_pairs(pair_counts.get(), *pair_list);
        spn::ciphertext_only_search(n.net, hist, window_hist, *pair_list, scores.get(),
                                    agreeing.get(), *found);
        j = results::ciphertext_only_json(
            *found, agreeing.get(), c.size(), window,
            results::first_line(n.net, found->ranked[0].key, c.data(), window),
            results::search_warnings(n.net, *found, c.size(), window), search_name_of(n));
    }
    return to_python(j);
}

py::object equivalent_keys(const network_object &n) {
    refuse_wide(n, results::wide_key_groups);
    check_searchable(n);
    const auto first_equal = std::make_unique<std::uint16_t[]>(spn::key_count);
    results::json j;
    {
        py::gil_scoped_release unlocked;
        spn::equivalent_keys(n.net, first_equal.get());
        j = results::key_groups_json(spn::count_groups(first_equal.get()), first_equal.get(),
                                     search_name_of(n));
    }
    return to_python(j);
}

} // namespace

void add_searches(py::module_ &m) {
    m.def("known_plaintext_search", known_plaintext_search, py::arg("net"), py::arg("plain"),
          py::arg("cipher"),
          "spnlab attack --known PLAIN CIPHER --json: every key of the tools' ciphers tried on "
          "the distinct byte pairs of a plaintext and its ciphertext (bytes, or text as UTF-8).");
    m.def("ciphertext_only_search", ciphertext_only_search, py::arg("net"), py::arg("cipher"),
          "spnlab attack CIPHER --json: every key scored by how much like text its "
          "decipherment of the ciphertext looks, the best five, and the warnings.");
    m.def("equivalent_keys", equivalent_keys, py::arg("net"),
          "spnlab keys --json: the 65,536 keys grouped by the codebook they give.");
}

} // namespace spnpy
