// spnlab network: a network in the format of network files, with a drawing of its steps in
// comment lines, so that a preset can be copied into a file and edited.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "lab.hpp"

namespace lab {

namespace {

int run_network(const command_setup &s) {
    std::fputs(spn::network_text(s.net).c_str(), stdout);
    return 0;
}

// The network is named by an argument rather than by --network: the command is about it.
command_run define_network(CLI::App &cmd, command_setup &setup) {
    cmd.remove_option(cmd.get_option("--network"));
    cmd.add_option(
           "NETWORK", setup.network_files.network,
           "whitened, final (on the configuration's tables), heys, present80, present128, gift64, "
           "or a network file")
        ->required()
        ->type_name("")
        ->check(non_empty("network"));
    return run_network;
}

} // namespace

const command network_command{
    .name = "network",
    .summary = "print a network in the format of network files, its steps drawn in comments",
    .reads_config = true,
    .files = {.key = false, .subst = true, .perm = true},
    .network = true,
    .define = define_network};

} // namespace lab
