// Raw configuration files: 16 S-box bytes, 8 P-box bytes and 2 key bytes, high byte first.
#include <cerrno>

#include "raw.hpp"
#include "spn/layers.hpp"
#include "spn/rawconf.hpp"
#include "tools/report.hpp"

void read_raw_file(const char *path, std::uint8_t *dest, std::size_t count,
                   const raw_file_messages &messages, spn::file_id *id) {
    switch (spn::read_raw_file_bytes(path, dest, count, id)) {
    case spn::raw_read::ok:
        return;
    case spn::raw_read::open_error:
        fail_with(messages.open, errno);
    case spn::raw_read::read_error:
        fail_with(messages.read, errno);
    case spn::raw_read::end:
        refuse_on_stdout(messages.end);
    }
}

const char *check_raw_tables() {
    // A table that is not a permutation could not be deciphered.
    if (!spn::check_subst(raw_cipher_state.subst)) {
        return "invalid subst file, exiting";
    }
    if (!spn::check_perm(raw_cipher_state.perm)) {
        return "invalid perm file, exiting";
    }
    return nullptr;
}

void load_raw_config(const char *subst_path, const char *perm_path, const char *key_path,
                     spn::file_id ids[3]) {
    read_raw_file(subst_path, raw_cipher_state.subst, 16,
                  {"open subst", "read subst", "unexpected end of subst file, exiting"}, &ids[0]);
    read_raw_file(perm_path, raw_cipher_state.perm, 8,
                  {"open perm", "read perm", "unexpected end of perm file, exiting"}, &ids[1]);
    std::uint8_t key[2];
    read_raw_file(key_path, key, 2, {"open key", "read key", "unexpected end of key file, exiting"},
                  &ids[2]);
    raw_cipher_state.k[0] = key[0];
    raw_cipher_state.k[1] = key[1];

    if (const char *refusal = check_raw_tables()) {
        refuse(refusal);
    }
}
