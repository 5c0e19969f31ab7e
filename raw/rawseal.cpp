// rawseal: enciphers a file with an S-box, P-box and key read from raw binary files.
#include <cstdio>

#include "raw.hpp"
#include "tools/report.hpp"

raw_state raw_cipher_state;

int main(int argc, char **argv) {
    if (!spn::open_standard_descriptors()) {
        return 1;
    }
    if (argc != 6) {
        std::printf("Usage: %s <subst file> <perm file> <key file> <plain text> <cipher file>\n",
                    argc > 0 ? argv[0] : "rawseal");
        return 1;
    }
    spn::file_id config[3];
    load_raw_config(argv[1], argv[2], argv[3], config);
    const spn::completion_line line = stream_file(argv[4], argv[5], false,
                                                  {"open plain",
                                                   "open cipher",
                                                   "read plain",
                                                   "write cipher",
                                                   "plain and cipher are the same file, exiting",
                                                   {"subst and cipher are the same file, exiting",
                                                    "perm and cipher are the same file, exiting",
                                                    "key and cipher are the same file, exiting"}},
                                                  config, 3);
    return complete(line, "write stdout", "finished!\n");
}
