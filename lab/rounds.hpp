// spnlab differential and linear with --rounds R (rounds.cpp): the best characteristic or
// linear trail over the network's first R rounds, proved optimal by the search that finds it,
// the table of every round count with --table, and the cluster between the best trail's ends
// with --cluster. trails.cpp adds these options to both commands.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lab.hpp"
#include "study/trail_search.hpp"

namespace lab {

struct round_search_options {
    CLI::Option *rounds = nullptr; // the network options' --rounds, which the others need
    bool table = false;
    bool cluster = false;
    std::string window_text;
    std::string threads_text;
    std::string seconds_text;
    std::string nodes_text;
    // parsed
    double window = spn::default_cluster_window;
    spn::search_options search = {.threads = 0, .limit = {}};
};

// Adds --table, --cluster, --window, --threads, --limit-seconds and --limit-nodes, each of which
// needs --rounds, and gives --rounds its meaning for these commands: any network's first R
// rounds (setup.network_files.rounds_of_any).
std::shared_ptr<round_search_options> add_round_search_options(CLI::App &cmd, command_setup &setup);

// Checks them once the command line is read: throws CLI11's errors for usage errors.
void check_round_search_options(round_search_options &o);

// Whether --rounds was given, and the run with it.
bool round_search_asked(const command_setup &s);
int run_round_search(const round_search_options &o, spn::statistic kind, const command_setup &s);

} // namespace lab
