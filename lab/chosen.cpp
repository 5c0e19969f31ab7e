// spnlab chosen: the chosen plaintexts of a differential attack, pairs of blocks that differ by
// a given difference, written as a file of blocks for the oracle to encipher (spnlab encipher
// under a secret key, or rawseal for the permutation-final cipher).
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "lab.hpp"
#include "study/keygen.hpp"
#include "study/lastround.hpp"

namespace lab {

namespace {

constexpr std::uint64_t max_pairs = std::uint64_t{1} << 20;

struct chosen_options {
    block_argument difference{
        .name = "--difference", .what = "difference", .refusal = block_refusal::nonzero};
    std::string pairs_text;
    std::uint64_t pairs = 0;
    std::string seed_text;
    bool seeded = false;
    std::uint64_t seed = 0;
    std::string file;
};

int run_chosen(chosen_options o, const command_setup &s) {
    const spn::network &n = s.net;
    const spn::block difference = o.difference.values.front();
    if (!whole_byte_blocks(s, "chosen's files of blocks")) {
        return 1;
    }
    if (!o.seeded) {
        // A fresh seed each run, printed so that the run can be repeated.
        if (!spn::random_word(&o.seed)) {
            report("getentropy", std::strerror(errno));
            return 1;
        }
    }
    const std::vector<spn::block> blocks =
        spn::chosen_plaintexts(n, difference, static_cast<std::size_t>(o.pairs), o.seed);
    if (!replace_file(o.file, results::blocks_bytes(blocks, n.width), s.force)) {
        return 1;
    }
    if (s.json) {
        std::printf("%s\n", results::chosen_json(o.file, s.net.width, difference, o.pairs,
                                                 blocks.size(), o.seed)
                                .dump()
                                .c_str());
        return 0;
    }
    std::printf("%s: %llu pairs (x, x ^ %s), %zu blocks of %u bits, seed %llu\n", o.file.c_str(),
                static_cast<unsigned long long>(o.pairs), block_hex(n.width, difference).c_str(),
                blocks.size(), n.width, static_cast<unsigned long long>(o.seed));
    return 0;
}

command_run define_chosen(CLI::App &cmd, command_setup &setup) {
    auto o = std::make_shared<chosen_options>();
    add_block_argument(cmd, setup, o->difference, "the difference A of every pair")
        ->required()
        ->type_name("A");
    cmd.add_option("--pairs", o->pairs_text, "how many pairs (at most 1048576)")
        ->required()
        ->type_name("N");
    cmd.add_option("--seed", o->seed_text,
                   "draw the first blocks of the pairs from seed S (default: a fresh seed, "
                   "printed)")
        ->type_name("S");
    cmd.add_flag("--force", setup.force, "replace FILE if it exists");
    cmd.add_option("FILE", o->file, "the file of plaintexts to write, whole or not at all")
        ->required()
        ->type_name("")
        ->check(non_empty("file"));
    setup.check = [o] {
        if (!parse_decimal(o->pairs_text, max_pairs, &o->pairs) || o->pairs == 0) {
            throw CLI::ValidationError(
                "--pairs", o->pairs_text + " is not a number of pairs from 1 to 1048576");
        }
        if (!o->seed_text.empty()) {
            o->seeded = parse_decimal(o->seed_text, UINT64_MAX, &o->seed);
            if (!o->seeded) {
                throw CLI::ValidationError("--seed", results::not_a_seed(o->seed_text, false));
            }
        }
    };
    setup.output = [o] { return o->file; };
    return [o](const command_setup &s) { return run_chosen(*o, s); };
}

} // namespace

const command chosen_command{
    .name = "chosen",
    .summary = "write chosen plaintexts for a differential attack: pairs that differ by A",
    .reads_config = true,
    .files = {.key = false, .subst = false, .perm = false}, // the width is all it needs
    .network = true,
    .json = true,
    .define = define_chosen};

} // namespace lab
