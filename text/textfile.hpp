// Whole files through the whitened cipher, for textseal and textunseal.
#pragma once

#include <cstdint>

#include "spn/files.hpp"

// Enciphers (deciphers) the file in_path into out_path. config holds the identities of the
// three configuration files, which the output must not be. They return only on success,
// saying where the completion line goes; on any failure they write a message
// on standard error and end the process with status 1.
spn::completion_line encrypt_file(const char *in_path, const char *out_path, std::uint16_t key,
                                  const std::uint8_t perm[8], const std::uint8_t subst[16],
                                  const spn::file_id config[3]);
spn::completion_line decrypt_file(const char *in_path, const char *out_path, std::uint16_t key,
                                  const std::uint8_t perm[8], const std::uint8_t subst[16],
                                  const spn::file_id config[3]);
