// spnlab keygen: a new random configuration, in both forms.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "lab.hpp"

namespace lab {

namespace {

struct keygen_options {
    std::string seed_text;
    bool seeded = false;
    std::uint64_t seed = 0;
    bool force = false;
    std::string network; // with --network: round keys (and tables) for that network
    bool tables = false;
    std::string master_key; // --key HEX, for a real cipher
    std::string dir;
};

// A real cipher's master key, given or drawn, written as key.txt (its hexadecimal digits and
// a newline), and the round keys its schedule gives as keys.txt.
int run_schedule_keygen(const keygen_options &o, const spn::network &n) {
    std::uint8_t master[spn::max_master_key_bytes] = {};
    std::string why;
    if (!o.master_key.empty()) {
        spn::parse_master_key(o.master_key, n.schedule, master, &why); // checked already
    } else if (!spn::draw_master_key(n.schedule, master, o.seeded ? &o.seed : nullptr)) {
        report("getentropy", std::strerror(errno));
        return 1;
    }
    std::string digits;
    char hex[4];
    for (unsigned i = 0; i < spn::master_key_bytes(n.schedule); ++i) {
        std::snprintf(hex, sizeof hex, "%02X", master[i]);
        digits += hex;
    }
    spn::block keys[spn::max_round_keys] = {};
    spn::schedule_keys(n, master, keys);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"key.txt", digits + "\n"}, {"keys.txt", spn::round_keys_text(n, keys)}};
    return write_files(o.dir, files, o.force) ? 0 : 1;
}

// Round keys for a network, written as keys.txt, and with --tables a network file of the same
// steps with new tables, network.txt.
int run_network_keygen(const keygen_options &o) {
    spn::network n{};
    if (!network_shape(o.network, n)) {
        return 1;
    }
    if (spn::has_schedule(n)) {
        return run_schedule_keygen(o, n);
    }
    spn::block keys[spn::max_round_keys] = {};
    if (!spn::draw_network_keys(n, keys, o.tables, o.seeded ? &o.seed : nullptr)) {
        report("getentropy", std::strerror(errno));
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> files;
    if (o.tables) {
        n.name[0] = '\0'; // new tables: not the preset any more
        files.emplace_back("network.txt", spn::network_text(n));
    }
    files.emplace_back("keys.txt", spn::round_keys_text(n, keys));
    return write_files(o.dir, files, o.force) ? 0 : 1;
}

int run_keygen(const keygen_options &o) {
    if (!o.network.empty()) {
        return run_network_keygen(o);
    }
    spn::config c{};
    if (o.seeded) {
        spn::seeded_config(o.seed, c);
    } else if (!spn::random_config(c)) {
        report("getentropy", std::strerror(errno));
        return 1;
    }
    return write_config(o.dir, c, {.text = true, .raw = true}, o.force) ? 0 : 1;
}

command_run define_keygen(CLI::App &cmd, command_setup &setup) {
    auto o = std::make_shared<keygen_options>();
    cmd.add_option("--seed", o->seed_text, "the configuration that seed N gives on every machine")
        ->type_name("N")
        ->check(CLI::Validator(
            [o](const std::string &text) {
                o->seeded = parse_decimal(text, UINT64_MAX, &o->seed);
                return o->seeded ? std::string() : results::not_a_seed(text, true);
            },
            ""));
    cmd.add_flag("--force", o->force, "replace files that already exist");
    cmd.add_option("--network", o->network,
                   "round keys for this network instead (whitened, final, heys, present80, "
                   "present128, gift64 or a network file), written as DIR/keys.txt; for the "
                   "real ciphers their master key too, as DIR/key.txt")
        ->type_name("NAME|FILE")
        ->check(non_empty("network"));
    cmd.add_flag("--tables", o->tables,
                 "with --network, new S-box and P-box too, written as DIR/network.txt")
        ->needs("--network");
    cmd.add_option("--key", o->master_key,
                   "with --network present80, present128 or gift64: this master key instead of a "
                   "random one")
        ->type_name("HEX")
        ->needs("--network")
        ->excludes("--seed");
    setup.check = [o] {
        spn::network n{};
        const bool real = is_named_network(o->network) && o->network != "heys" &&
                          spn::preset_network(o->network, nullptr, nullptr, n);
        if (real && o->tables) {
            throw CLI::ValidationError("--tables", "the tables of " + o->network +
                                                       " are its own; give a network file to "
                                                       "draw new ones for its steps");
        }
        if (o->master_key.empty()) {
            return;
        }
        if (!real) {
            throw CLI::ValidationError("--key", "a master key goes with the real ciphers "
                                                "present80, present128 and gift64");
        }
        std::uint8_t master[spn::max_master_key_bytes];
        std::string why;
        if (!spn::parse_master_key(o->master_key, n.schedule, master, &why)) {
            throw CLI::ValidationError("--key", why);
        }
    };
    cmd.add_option("DIR", o->dir, "the directory, created if missing")
        ->required()
        ->type_name("")
        ->check(non_empty("directory"));
    setup.inputs = [o] {
        const bool file = !o->network.empty() && o->network != "whitened" &&
                          o->network != "final" && !is_named_network(o->network);
        return file ? std::vector<std::string>{o->network} : std::vector<std::string>{};
    };
    return [o](const command_setup &) { return run_keygen(*o); };
}

} // namespace

const command keygen_command{.name = "keygen",
                             .summary =
                                 "write a new random configuration into DIR, in text and raw form",
                             .define = define_keygen};

} // namespace lab
