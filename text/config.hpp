// The text tools' readers of their three configuration files, in their own words: each
// returns only with a valid value stored; otherwise it writes the French message of the
// failure on standard error and ends the process with status 1. id receives the identity of
// the file read, so that an output naming the same file can be refused.
#pragma once

#include <cstdint>

#include "spn/files.hpp"

void read_key(const char *path, std::uint16_t *key, spn::file_id *id);
void read_subst(const char *path, std::uint8_t subst[16], spn::file_id *id);
void read_perm(const char *path, std::uint8_t perm[8], spn::file_id *id);
