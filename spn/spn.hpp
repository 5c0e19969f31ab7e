// The spn cipher library: a one-byte substitution-permutation cipher, and what the six file
// tools need to run it: its layers and two ciphers (each a table of steps), the readers of
// the text and raw configuration files, the bulk transform, the data pipeline and the checks
// that keep a user's files safe. Two libraries hold it: spn_core the pure part (the layers,
// ciphers, steps, bulk transform and text parsers on streams), spn the files and the pipeline.
// The study library (study/) adds what spnlab shows.
//
// A block is one byte. An S-box (16 bytes) replaces both nibbles of a byte; a P-box (8 bytes)
// sends input bit i to output bit perm[i]. Tables are passed by address and only read.
//
// This is a teaching cipher: a 16-bit key and every byte enciphered on its own. It protects
// nothing of value.
#pragma once

#include "spn/bulk.hpp"
#include "spn/cipher.hpp"
#include "spn/cpus.hpp"
#include "spn/files.hpp"
#include "spn/layers.hpp"
#include "spn/pipeline.hpp"
#include "spn/rawconf.hpp"
#include "spn/steps.hpp"
#include "spn/textconf.hpp"
