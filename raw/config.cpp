// Raw configuration files: 16 S-box bytes, 8 P-box bytes and 2 key bytes, high byte first.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "raw.hpp"

void read_raw_file(const char *path, std::uint8_t *dest, std::size_t count,
                   const raw_file_messages &messages)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::perror(messages.open);
        std::exit(1);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const ssize_t n = read(fd, &dest[i], 1);
        if (n < 0) {
            std::perror(messages.read);
            std::exit(1);
        }
        if (n == 0) {
            std::printf("%s\n", messages.end);
            std::exit(1);
        }
    }
    close(fd); // read only: nothing can be lost on close
}

void load_raw_config(const char *subst_path, const char *perm_path, const char *key_path)
{
    read_raw_file(subst_path, raw_cipher_state.subst, 16,
                  {"open subst", "read subst", "unexpected end of subst file, exiting"});
    read_raw_file(perm_path, raw_cipher_state.perm, 8,
                  {"open perm", "read perm", "unexpected end of perm file, exiting"});
    std::uint8_t key[2];
    read_raw_file(key_path, key, 2, {"open key", "read key", "unexpected end of key file, exiting"});
    raw_cipher_state.k[0] = key[0];
    raw_cipher_state.k[1] = key[1];

    // A table that is not a permutation could not be deciphered.
    if (!spn::check_subst(raw_cipher_state.subst)) {
        std::fputs("invalid subst file, exiting\n", stderr);
        std::exit(1);
    }
    if (!spn::check_perm(raw_cipher_state.perm)) {
        std::fputs("invalid perm file, exiting\n", stderr);
        std::exit(1);
    }
}
