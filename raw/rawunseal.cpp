// rawunseal: deciphers a file with an S-box, P-box and key read from raw binary files.
#include <cstdio>

#include "raw.hpp"

raw_state raw_cipher_state;

int main(int argc, char **argv) {
    if (argc != 6) {
        std::printf("Usage: %s <subst file> <perm file> <key file> <cipher file> <plain text>\n",
                    argc > 0 ? argv[0] : "rawunseal");
        return 1;
    }
    load_raw_config(argv[1], argv[2], argv[3]);
    stream_file(argv[4], argv[5], true,
                {"open cipher", "open plain", "read cipher", "write plain",
                 "cipher and plain are the same file, exiting"});
    std::puts("finished!");
    // Success only once the last line is out: standard output may be a full disk or a
    // closed pipe.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
