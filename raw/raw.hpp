// The raw tools: their process-wide cipher state, raw configuration files, the
// permutation-final cipher and the stream loop shared by rawseal, rawunseal and fixedseal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spn/bulk.hpp"
#include "spn/files.hpp"

struct raw_state {
    std::uint8_t subst[16];
    std::uint8_t perm[8];
    std::uint16_t k[2]; // K0, K1: only the low 8 bits take part in the cipher
    std::uint8_t invsubst[16];
    std::uint8_t invperm[8];
};

// The one state of the process, defined by each program's entry file: zero until filled,
// except that fixedseal starts with its built-in tables.
extern raw_state raw_cipher_state;

// Messages of one raw configuration file: perror texts for open and read, and the line
// written on standard output when the file ends too early.
struct raw_file_messages {
    const char *open;
    const char *read;
    const char *end;
};

// Fills count bytes of dest from the first count bytes of the file, and id with the identity
// of the file read; ends the process with status 1 on any failure.
void read_raw_file(const char *path, std::uint8_t *dest, std::size_t count,
                   const raw_file_messages &messages, spn::file_id *id);

// Reads the S-box, P-box and key files, in this order, into raw_cipher_state, then refuses
// tables that are not permutations: a message on standard error and status 1. ids receives
// the identities of the three files, in the same order.
void load_raw_config(const char *subst_path, const char *perm_path, const char *key_path,
                     spn::file_id ids[3]);

// The message that refuses the tables of raw_cipher_state, or null when both are permutations.
const char *check_raw_tables();

// The permutation-final cipher, written step by step: key layer, S, P, key layer, S, P.
// decrypt_byte needs prepare_decrypt to have filled the inverse tables. They are the
// reference the library's step table of this cipher is tested against.
std::uint8_t encrypt_byte(std::uint8_t x);
std::uint8_t decrypt_byte(std::uint8_t y);
void prepare_decrypt();

// Bulk plans equal to encrypt_byte and decrypt_byte under the current state.
void plan_encrypt_byte(spn::bulk_plan &plan);
void plan_decrypt_byte(spn::bulk_plan &plan);

// Streams in_path through the cipher into out_path (deciphering when decipher is set, after
// preparing the inverse tables), with the library's safe run of a file tool. The output must
// be none of the n configuration files whose identities config holds. Returns only on
// success, with both files closed, saying where the completion line goes; on any failure
// writes its message and ends the process with status 1.
spn::completion_line stream_file(const char *in_path, const char *out_path, bool decipher,
                                 const spn::file_messages &messages, const spn::file_id *config,
                                 unsigned n);
