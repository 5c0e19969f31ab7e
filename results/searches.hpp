// What the key searches say of their answers, in the words spnlab prints and the Python module
// raises: why a network is beyond the searches over every key, the first line of the
// ciphertext-only search's best decipherment, and the warnings that say when its answer cannot
// be trusted, from the success rates and scores measured by bench/attack_stats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "study/attack.hpp"
#include "study/network.hpp"

namespace results {

// Why the searches over all 65,536 keys cannot take the network (spn::searchable is false):
// "80 key bits (5 round keys of 16 bits): too many to try every key; the differential and
// linear attacks apply (ATTACKS)", ATTACKS naming them as the front end calls them, or, for
// 16 key bits or fewer, that it is not of the tools' shape.
std::string not_searchable(const spn::network &n, const std::string &attacks);

// The first line of a file's decipherment under the tools' 16-bit key: the bytes of head up to
// the first that deciphers to a newline, at most 100 bytes of it cut at a character boundary
// (then "..." follows), as a terminal can show them (spn::printable_text).
std::string first_line(const spn::network &n, std::uint16_t key, const std::uint8_t *head,
                       std::size_t length);

// The warnings of a ciphertext-only search of a file of length bytes whose first window bytes
// were scored again, without "warning: ": too few bytes for the search to be right often
// enough on some kind of text (for the tools' ciphers), and no key making the file look like
// text.
std::vector<std::string> search_warnings(const spn::network &n, const spn::text_findings &f,
                                         std::uint64_t length, std::uint64_t window);

} // namespace results
