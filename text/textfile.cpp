#include "textfile.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "spn/spn.hpp"

namespace {

constexpr std::size_t block_size = spn::file_block_size;
alignas(64) std::uint8_t block[block_size];

[[noreturn]] void fail(const char *message) {
    std::perror(message);
    std::exit(1);
}

// Opens both files and streams the input through the plan into the output, a block at a
// time: each block is written whole before the next is read, so the output always ends at
// the last byte processed. The input is opened and checked before the output is created or
// emptied, so a refused run leaves the output as it was.
void transform_file(const char *in_path, const char *out_path, const spn::bulk_plan &plan) {
    std::FILE *in = std::fopen(in_path, "rb");
    if (in == nullptr) {
        fail("Erreur ouverture fichier");
    }
    switch (spn::check_input(fileno(in), out_path)) {
    case spn::input_check::ok:
        break;
    case spn::input_check::read_error:
        fail("Erreur lecture fichier");
    case spn::input_check::same_file:
        std::fputs("Erreur : fichier d'entrée et fichier de sortie identiques\n", stderr);
        std::exit(1);
    }
    std::FILE *out = std::fopen(out_path, "wb");
    if (out == nullptr) {
        fail("Erreur ouverture fichier");
    }
    // Whole blocks go through the streams: their own buffers would only add a copy and
    // split each block into two system calls.
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::setvbuf(out, nullptr, _IONBF, 0);
    for (;;) {
        // fread delivers a short block only at the end of the input or on a read error.
        const std::size_t n = std::fread(block, 1, block_size, in);
        const int read_errno = errno;
        spn::transform(plan, block, n);
        if (std::fwrite(block, 1, n, out) != n) {
            fail("Erreur écriture fichier");
        }
        if (n < block_size) {
            if (std::ferror(in)) {
                errno = read_errno;
                fail("Erreur lecture fichier");
            }
            break;
        }
    }
    std::fclose(in); // read only: nothing can be lost on close
    if (std::fclose(out) != 0) {
        fail("Erreur écriture fichier");
    }
}

} // namespace

void encrypt_file(const char *in_path, const char *out_path, std::uint16_t key,
                  const std::uint8_t perm[8], const std::uint8_t subst[16]) {
    spn::bulk_plan plan;
    spn::plan_encrypt(plan, key, perm, subst);
    transform_file(in_path, out_path, plan);
}

void decrypt_file(const char *in_path, const char *out_path, std::uint16_t key,
                  const std::uint8_t perm[8], const std::uint8_t subst[16]) {
    spn::bulk_plan plan;
    spn::plan_decrypt(plan, key, perm, subst);
    transform_file(in_path, out_path, plan);
}
