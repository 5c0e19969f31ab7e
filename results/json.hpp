// The study library's results as JSON: every object spnlab --json prints, and every answer the
// browser page shows, is built here once, so that the page shows the same members under the
// same names as spnlab prints them. A front end parses its request, calls the study library
// and hands the result to one of these functions.
//
// Numbers are plain JSON numbers: blocks, keys and counts as integers (a tools' cipher's key is
// one number, K0 * 256 + K1), probabilities, biases and shares as doubles of full precision.
// Blocks and round keys of networks wider than 16 bits are strings of hexadecimal digits
// ("0x5579C1387B228445"): a JavaScript number holds 53 bits exactly, not 64.
// Where an object names its cipher, head holds the members it begins with (cipher_header or
// cipher_name) or ends with (name).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "study/analysis.hpp"
#include "study/attack.hpp"
#include "study/avalanche.hpp"
#include "study/full_attack.hpp"
#include "study/lastround.hpp"
#include "study/network.hpp"
#include "study/trails.hpp"

namespace results {

using json = nlohmann::ordered_json;

// A block or round key of a network of the width as the objects give it: a number up to 16 bits,
// a string of width / 4 hexadecimal digits after 0x past them.
json block_value(unsigned width, spn::block v);

// What a result is about: the tools' cipher by its name and its 16-bit key,
// {"cipher": NAME, "key": K}, when tool; otherwise a network by its name and its round keys,
// {"network": NAME, "keys": [K, ...]}.
json cipher_header(const spn::network &n, const spn::block keys[], const std::string &name,
                   bool tool);

// Its name alone: {"cipher": NAME} or {"network": NAME}.
json cipher_name(const std::string &name, bool tool);

// trace: each block after every step of enciphering, then of deciphering its cipher.
json trace_json(json head, const spn::network &n, const spn::block keys[],
                std::span<const spn::block> blocks);

// codebook: the cipher of every byte, and its decipherment.
json codebook_json(json head, const std::uint8_t encipher[256], const std::uint8_t decipher[256]);

// pair: the blocks x and x ^ difference after every step, their difference and its Hamming
// weight, and the active S-boxes of each S-layer.
json pair_json(json head, const spn::network &n, spn::block x, spn::block difference,
               const spn::pair_path &p);

// sbox: the table as a permutation, its tables and criteria, and its standing.
json sbox_json(const std::uint8_t subst[16], const spn::sbox_profile &p);

// pbox of 8 bits: the table as a permutation and how it spreads the two nibbles; of more bits,
// how it spreads the width / 4 nibbles and which S-boxes each reaches in two rounds (past 16
// bits, also after how many rounds every S-box reaches all).
json pbox_json(const std::uint8_t perm[8], const std::uint8_t sources[2][2], bool mixes);
json wide_pbox_json(const std::uint8_t *pbox, unsigned width,
                    const std::uint8_t sources[spn::max_nibbles][spn::max_nibbles],
                    const unsigned reach[], bool full);

// avalanche: the key sets counted (and the seed of a sample, when given), the flip shares
// (row i the input bit flipped, column j the output bit), the mean number of bits changed after
// each step, the strict avalanche criterion's deviation and the bit independence criterion.
// avalanche on a network too wide to count: "sampled": true, the sample's size and seed, each
// flip share's estimate, count and 95 % interval, and the bits changed after each step with
// their interval.
json sampled_avalanche_json(json head, const spn::network &n, const spn::sampled_avalanche &a);
json avalanche_json(json head, const spn::network &n, const spn::avalanche_counts &c,
                    const std::uint64_t *seed);

// A trail as differential and linear list it: its input and output, its weight (-log2 of its
// probability, or of its correlation 2 |bias|), its probability or bias as a number and as a
// fraction, the value at each S-layer's input and the active S-boxes; with path, its value
// after every step of its segment too (for the page's drawing).
json trail_json(const spn::network &n, const spn::trail &t, bool path);

// The key bits that decide a linear trail's sign, a mask a round key, and their parity.
json key_parity_json(const spn::network &n, const spn::trail &t, unsigned value);

// differential and linear under the round keys given: the S-layers crossed and the trails,
// each with its exact value (and a linear trail's key parity under keys); for the page's
// drawing (drawn_end not null), the segment's end and each trail's path too.
json trails_json(json head, const spn::network &n, spn::statistic kind,
                 const std::vector<spn::trail> &trails, const spn::block keys[],
                 const std::vector<double> &exact, const unsigned *drawn_end);

// The same without round keys: each trail with its mean over keys, and what the means are over
// ("mean_over": the keys counted, whether a sample, and its seed); a sample's means each with
// its 95 % interval, "low" and "high".
json trails_json(json head, const spn::network &n, spn::statistic kind,
                 const std::vector<spn::trail> &trails, const spn::key_mean &mean);

// attack --known: the keys that fit every distinct pair and the keys left after each; the
// contradiction, when a plaintext byte was enciphered two ways.
json known_json(const spn::known_result &r, const spn::contradiction &clash, json name);

// The same for the page, with the distinct pairs and the ciphertext (hexadecimal) searched.
json known_page_json(const spn::known_result &r, const spn::known_pairs &pairs, json name,
                     const std::string &ciphertext);

// attack alone: the best five keys and their scores in bits per byte, the bytes scored and
// the window scored again, the keys equivalent here (agree[0 .. agreeing - 1]) and those tied
// in the other case, the first line of the best decipherment and the warnings.
json ciphertext_only_json(const spn::text_findings &f, const std::uint16_t agree[],
                          std::uint64_t length, std::uint64_t window, const std::string &first_line,
                          const std::vector<std::string> &warnings, json name);

// The same for the page, with the best decipherment (hexadecimal) and the byte counts of the
// ciphertext and of that decipherment in place of the first line and the warnings.
json ciphertext_only_page_json(const spn::text_findings &f, const std::uint16_t agree[],
                               std::uint64_t length, json name, const std::string &plain,
                               const std::uint64_t cipher_histogram[256],
                               const std::uint64_t plain_histogram[256]);

// keys: the keys grouped by codebook, and every key of the largest group.
json key_groups_json(const spn::key_groups &g, const std::uint16_t first_equal[], json name);

// chosen: the file written and the pairs in it.
json chosen_json(const std::string &file, unsigned width, spn::block difference,
                 std::uint64_t pairs, std::size_t blocks, std::uint64_t seed);

// attack --differential and --linear: a last-round attack on the network named network,
// every guess ranked beside what the right one and a wrong one are expected to reach, the pairs
// the attack needs by its own estimate, and whether one guess wins: its subkey, or null and
// the guesses tied at the top (the linear attack's key parity then null too).
json attack_json(const spn::network &n, const spn::attack_result &a, const std::string &network);

// Matsui's first algorithm on trail t, on the network named network: without a majority, no
// parity (null).
json parity_attack_json(const spn::network &n, const spn::trail &t, const spn::parity_result &p,
                        const std::string &network);

// The page's attack on pairs it made from seed: the attack's object with the seed (a decimal
// string: JavaScript's numbers hold 53 bits), whether the trail's end ties guesses, and the
// trail with its path; for the last-round attack, the index of the round key attacked.
json attack_page_json(const spn::network &n, const spn::trail &t, const spn::attack_result *a,
                      const spn::parity_result *p, unsigned round_key, const std::string &network,
                      std::uint64_t seed);

// attack --full: every stage (a counter stage's winner, or null and the guesses tied at its
// top), the work done and the round keys found (and the tools' key, for tool), or what is
// missing; for the differential attack, the seed its chosen plaintexts were
// drawn from, so that the run can be repeated.
json full_json(const spn::network &n, const spn::full_result &f, spn::statistic kind,
               const std::string &network, bool tool, std::uint64_t seed);

// The page's success rates of the last-round attack against the number of pairs.
json experiment_json(const spn::network &n, spn::statistic kind, const spn::trail &t,
                     const std::vector<spn::experiment> &points, const std::string &network,
                     std::uint64_t seed);

// The page's secret, revealed: the round keys, and for the tools' ciphers (tool) the key.
json secret_json(const spn::network &n, const spn::block keys[], bool tool);

// The page's configuration: the network with its tables, steps and round keys, whether the key
// searches and the last-round attacks take it, the fields' texts, and the files spnlab reads
// the same configuration from (key.txt, subst.txt and perm.txt for the tools' ciphers;
// network.txt, for a network of its own, and keys.txt otherwise). For a real cipher, its
// schedule, rounds and master_key (its hexadecimal digits), which is the keys field's text and
// key.txt.
json configuration_json(const spn::network &n, const spn::block keys[], const std::string &name,
                        bool tool, const std::string &master_key = "");

} // namespace results
