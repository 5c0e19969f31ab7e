// fixedseal: enciphers a file with the key and tables it was built with.
#include <cstdio>

#include "raw.hpp"
#include "tools/report.hpp"

raw_state raw_cipher_state = {{FIXEDSEAL_SUBST}, {FIXEDSEAL_PERM}, {}, {}, {}};

int main(int argc, char **argv) {
    if (!spn::open_standard_descriptors()) {
        return 1;
    }
    if (argc != 3) {
        std::printf("Usage: %s <plain text file> <cipher file>\n",
                    argc > 0 ? argv[0] : "fixedseal");
        return 1;
    }
    const std::uint16_t key = FIXEDSEAL_KEY;
    raw_cipher_state.k[0] = key >> 8;
    raw_cipher_state.k[1] = key & 0xFF;
    // No configuration file to protect: the key and tables are built in.
    const spn::completion_line line = stream_file(argv[1], argv[2], false,
                                                  {"open plain",
                                                   "open cipher",
                                                   "read plain",
                                                   "write cipher",
                                                   "plain and cipher are the same file, exiting",
                                                   {}},
                                                  nullptr, 0);
    return complete(line, "write stdout", "finished!\n");
}
