// Whole files through the whitened cipher, for textseal and textunseal.
#pragma once

#include <cstdint>

// Enciphers (deciphers) the file in_path into out_path. They return only on success; on any
// failure they write a message on standard error and end the process with status 1.
void encrypt_file(const char *in_path, const char *out_path, std::uint16_t key,
                  const std::uint8_t perm[8], const std::uint8_t subst[16]);
void decrypt_file(const char *in_path, const char *out_path, std::uint16_t key,
                  const std::uint8_t perm[8], const std::uint8_t subst[16]);
