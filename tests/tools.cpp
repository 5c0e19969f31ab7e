#include "tools.hpp"

#include <cstring>
#include <stdexcept>

#include "raw.hpp"

// The per-byte raw cipher reads the one state of the process.
raw_state raw_cipher_state;

namespace test {

const std::uint16_t sample_key = 0x1A2B;
const std::uint8_t sample_subst[16] = {0, 11, 2, 9, 14, 4, 7, 6, 12, 15, 1, 10, 13, 8, 5, 3};
const std::uint8_t sample_perm[8] = {2, 7, 1, 5, 6, 4, 0, 3};

void write_sample_config(const temp_dir &dir) {
    write_file(dir / "key.txt", "0x1A2B\n");
    write_file(dir / "subst.txt", "0\n11\n2\n9\n14\n4\n7\n6\n12\n15\n1\n10\n13\n8\n5\n3\n");
    write_file(dir / "perm.txt", "2 7 1 5 6 4 0 3\n");
    write_file(dir / "subst.bin", std::string(reinterpret_cast<const char *>(sample_subst), 16));
    write_file(dir / "perm.bin", std::string(reinterpret_cast<const char *>(sample_perm), 8));
    write_file(dir / "key.bin", std::string("\x1A\x2B", 2));
}

std::vector<tool> all_tools(const temp_dir &dir) {
    const std::vector<std::string> text_config = {dir / "key.txt", dir / "subst.txt",
                                                  dir / "perm.txt"};
    const std::vector<std::string> raw_config = {dir / "subst.bin", dir / "perm.bin",
                                                 dir / "key.bin"};
    const char *text_same = "Erreur : fichier d'entrée et fichier de sortie identiques";
    return {
        {"textseal", TEXTSEAL_PATH, text_config, false, false, "Erreur ouverture fichier",
         "Erreur ouverture fichier", "Erreur lecture fichier", "Erreur écriture fichier",
         text_same},
        {"textunseal", TEXTUNSEAL_PATH, text_config, false, true, "Erreur ouverture fichier",
         "Erreur ouverture fichier", "Erreur lecture fichier", "Erreur écriture fichier",
         text_same},
        {"rawseal", RAWSEAL_PATH, raw_config, true, false, "open plain", "open cipher",
         "read plain", "write cipher", "plain and cipher are the same file, exiting"},
        {"rawunseal", RAWUNSEAL_PATH, raw_config, true, true, "open cipher", "open plain",
         "read cipher", "write plain", "cipher and plain are the same file, exiting"},
        {"fixedseal",
         FIXEDSEAL_PATH,
         {},
         true,
         false,
         "open plain",
         "open cipher",
         "read plain",
         "write cipher",
         "plain and cipher are the same file, exiting"},
    };
}

tool find_tool(const temp_dir &dir, const std::string &name) {
    for (const tool &t : all_tools(dir)) {
        if (t.name == name) {
            return t;
        }
    }
    throw std::runtime_error("no tool " + name);
}

std::vector<std::string> command(const tool &t, const std::string &in, const std::string &out) {
    std::vector<std::string> argv = {t.path};
    argv.insert(argv.end(), t.config.begin(), t.config.end());
    argv.push_back(in);
    argv.push_back(out);
    return argv;
}

std::string shell_command(const tool &t, const std::string &in, const std::string &out) {
    std::string line;
    for (const std::string &word : command(t, in, out)) {
        // The tests' paths hold no quote of their own.
        line += (line.empty() ? "'" : " '") + word + "'";
    }
    return line;
}

std::string completion(const tool &t, const std::string &in, const std::string &out) {
    if (t.raw) {
        return "finished!\n";
    }
    return std::string(t.decipher ? "Déchiffrement" : "Chiffrement") + " terminé : " + in + " → " +
           out + "\n";
}

std::string perror_line(const std::string &message, int err) {
    return message + ": " + std::strerror(err) + "\n";
}

std::string expected_output(const tool &t, const std::string &input) {
    std::string out = input;
    if (!t.raw) {
        for (char &c : out) {
            const auto b = static_cast<std::uint8_t>(c);
            c = static_cast<char>(t.decipher
                                      ? spn::decrypt(b, sample_key, sample_perm, sample_subst)
                                      : spn::encrypt(b, sample_key, sample_perm, sample_subst));
        }
        return out;
    }
    if (t.name == "fixedseal") {
        const std::uint8_t subst[16] = {FIXEDSEAL_SUBST};
        const std::uint8_t perm[8] = {FIXEDSEAL_PERM};
        std::memcpy(raw_cipher_state.subst, subst, 16);
        std::memcpy(raw_cipher_state.perm, perm, 8);
        raw_cipher_state.k[0] = FIXEDSEAL_KEY >> 8;
        raw_cipher_state.k[1] = FIXEDSEAL_KEY & 0xFF;
    } else {
        std::memcpy(raw_cipher_state.subst, sample_subst, 16);
        std::memcpy(raw_cipher_state.perm, sample_perm, 8);
        raw_cipher_state.k[0] = sample_key >> 8;
        raw_cipher_state.k[1] = sample_key & 0xFF;
    }
    prepare_decrypt();
    for (char &c : out) {
        const auto b = static_cast<std::uint8_t>(c);
        c = static_cast<char>(t.decipher ? decrypt_byte(b) : encrypt_byte(b));
    }
    return out;
}

} // namespace test
