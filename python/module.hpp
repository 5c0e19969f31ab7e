// The Python module spn: the study library from Python. Each function reads its Python
// arguments as spnlab reads its own, refusing a value that is not one with spnlab's words (a
// ValueError), calls the study library, and returns what the results library builds for
// spnlab --json, turned into Python objects by to_python: a function's dictionary has the keys
// of the command's JSON, with the same values. Blocks come and go as NumPy arrays whose type
// follows the network's width (uint16 up to 16 bits, uint64 beyond), and the library's work
// runs with the interpreter's lock released.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "results/json.hpp"
#include "study/network.hpp"
#include "study/trails.hpp"

namespace spnpy {

namespace py = pybind11;

// A network as Python holds it (spn.Network): its steps and tables, the name results give it
// (a preset's, or that of a network file), and whether it stands for the tools' cipher of a
// configuration, which results name with its 16-bit key, as spnlab does without --network,
// rather than as a network with its round keys.
struct network_object {
    spn::network net{};
    std::string label;
    bool cipher = false;
};

// The round keys of a call: none, or one for each of the network's round keys.
struct round_keys {
    bool given = false;
    spn::block keys[spn::max_round_keys] = {};
};

// Raises ValueError with the message.
[[noreturn]] void refuse(const std::string &message);

// An int argument (Python's or NumPy's, not a bool) as a 64-bit unsigned number: false for one
// that is negative, too large or not an integer (a float, text).
bool unsigned_of(const py::handle &value, std::uint64_t *v);

// Refuses a network wider than spnlab's commands that go through every block take, with
// spnlab's words: "present80: 64-bit blocks: WHY" (why one of results' wide_ reasons).
void refuse_wide(const network_object &n, const char *why);

// A JSON value of the results library as Python objects: objects as dictionaries in their
// order, arrays as lists, integers as int, numbers as float, null as None.
py::object to_python(const results::json &j);

// The round keys given as key= (the tools' 16-bit key K0 * 256 + K1, for the whitened and
// final ciphers; the master key of a real cipher, whose schedule derives them) or keys= (a
// sequence, one a round key); without either, none (given false), or a refusal when required
// and the network has round keys.
round_keys keys_of(const network_object &n, const py::object &key, const py::object &keys,
                   bool required);

// The members a result begins with (results::cipher_header): the cipher and its key for the
// tools' cipher of a configuration, the network and its round keys otherwise.
results::json head_of(const network_object &n, const round_keys &k);

// The network's name alone (results::cipher_name), for results without round keys.
results::json name_of(const network_object &n);

// The name the key searches give: "cipher", whitened or final, for the tools' ciphers in
// either form, as spnlab's key searches name them; "network" and its name otherwise.
results::json search_name_of(const network_object &n);

// How a block argument is refused, in spnlab's words for each: any block of the width ("256 is
// not a byte: give 0 to 255, ..."), a nonzero one ("0 is not a nonzero difference: give 1 to
// 0xFF"), and the trail searches' nonzero one ("0 is not a nonzero 8-bit mask").
enum class refusal { any, nonzero, nonzero_of_width };

// One block: an int, or text as spnlab takes it ("65", "0x41", "A"). what names it in the
// refusal ("byte", which is "block" for wider networks; "difference", "mask").
spn::block block_of(const network_object &n, const py::handle &value, const char *what,
                    refusal r = refusal::any);

// An optional nonzero block: null when value is None.
const spn::block *optional_block(const network_object &n, const py::handle &value, const char *what,
                                 spn::block &storage, refusal r = refusal::nonzero);

// Blocks from an array or a sequence of ints, of any shape (read in C order, its shape into
// shape when not null), each within the network's width: name is the argument's, in the
// refusals.
std::vector<spn::block> blocks_of(const network_object &n, const py::handle &value,
                                  const char *name, std::vector<py::ssize_t> *shape = nullptr);

// The NumPy type of the network's blocks: uint16 (spn::small_block, spn.block_dtype) for
// networks of at most 16 bits, as they were before wider ones, and uint64 for wider ones.
py::dtype dtype_of(const network_object &n);

// Blocks as a NumPy array of the network's block type, of the given shape (one dimension when
// null).
py::array array_of(const network_object &n, const std::vector<spn::block> &blocks,
                   const std::vector<py::ssize_t> *shape = nullptr);

// Bytes from bytes, bytearray, a buffer of bytes (a NumPy array of uint8) or text (its UTF-8).
std::vector<std::uint8_t> bytes_of(const py::handle &value, const char *name);

// A count from 1 to max, refused in spnlab's words: "N is not a number of WHAT from 1 to MAX",
// or "N is not a number from 1 to MAX" when what is empty.
std::uint64_t count_of(const py::handle &value, const char *what, std::uint64_t max);

// A seed (0 to 2^64 - 1), or a fresh one from the system's random source when value is None.
std::uint64_t seed_of(const py::handle &value);

// The S-box and the P-box of a table argument: 16 entries for an S-box, each 0..15 (a
// permutation unless any_entries), refused in a network file's words.
void sbox_of(const py::handle &value, bool any_entries, std::uint8_t sbox[16]);

// A network made from a network file's text, refused with the file's reason (and its line,
// when line is set).
spn::network parsed_network(const std::string &text, bool line);

// The entries of a table argument as a network file writes them: "14 4 13 1 ...", each an
// integer (refused otherwise, in a network file's words for what).
std::string table_text(const py::handle &value, const char *what, unsigned largest);

// The arguments of the R-round trail search (spnlab differential and linear --rounds R), as
// given: rounds None when the call asks for the lists of trails instead.
struct round_request {
    py::object rounds;
    bool table = false;
    bool cluster = false;
    py::object window;
    py::object threads;
    py::object limit_seconds;
    py::object limit_nodes;
};

// Whether the call asks for the search over R rounds.
bool round_search_asked(const round_request &q);

// Refuses the search's arguments given without rounds= (those not left at their defaults).
void refuse_round_options(const round_request &q);

// The best trail over the network's first R rounds, as spnlab differential (kind) --rounds R
// [--table] [--cluster] --json prints it, the search run with the interpreter's lock released;
// with cluster on a network of at most 16 bits, the exact value under the keys given (or its
// mean over keys without them). Refuses what spnlab refuses, in its words.
py::object round_search(const network_object &n, spn::statistic kind, const round_request &q,
                        const round_keys &k);

// The parts of the module, each adding its functions.
void add_networks(py::module_ &m);
void add_tables(py::module_ &m);
void add_blocks(py::module_ &m);
void add_cryptanalysis(py::module_ &m);
void add_searches(py::module_ &m);

} // namespace spnpy
