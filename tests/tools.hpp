// The five file tools as the command-line tests see them: how to call each, its messages,
// and the reference output computed with the per-byte functions.
#pragma once

#include <string>
#include <vector>

#include "support.hpp"

namespace test {

struct tool {
    std::string name;
    std::string path;
    std::vector<std::string> config; // the arguments before the two data files
    bool raw;                        // raw family: English messages, raw configuration files
    bool decipher;
    std::string open_in, open_out, read, write; // perror messages
    std::string same_file;                      // a whole line on standard error
};

// The sample key and tables, which the default build of fixedseal also holds.
extern const std::uint16_t sample_key;
extern const std::uint8_t sample_subst[16];
extern const std::uint8_t sample_perm[8];

// Writes the sample configuration into dir, in text and raw form.
void write_sample_config(const temp_dir &dir);

// All five tools, configured by the files write_sample_config put in dir.
std::vector<tool> all_tools(const temp_dir &dir);
tool find_tool(const temp_dir &dir, const std::string &name);

std::vector<std::string> command(const tool &t, const std::string &in, const std::string &out);

// The same command as one line for /bin/sh, each word quoted, for tests that need the
// shell's redirections and pipes. The programs it runs are not under SPN_TEST_WRAPPER.
std::string shell_command(const tool &t, const std::string &in, const std::string &out);

// What the tool writes on standard output when it succeeds.
std::string completion(const tool &t, const std::string &in, const std::string &out);

// What perror(message) writes for errno value err.
std::string perror_line(const std::string &message, int err);

// The output the tool must make of input, byte by byte with the per-byte functions.
std::string expected_output(const tool &t, const std::string &input);

} // namespace test
