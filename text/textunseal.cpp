// textunseal: deciphers a file with a key, S-box and P-box read from text files.
#include <cstdio>

#include "config.hpp"
#include "spn/files.hpp"
#include "textfile.hpp"
#include "tools/report.hpp"

int main(int argc, char **argv) {
    if (!spn::open_standard_descriptors()) {
        return 1;
    }
    if (argc != 6) {
        std::printf("Usage: %s clé.txt subst.txt perm.txt fichier_chiffre fichier_déchiffré\n",
                    argc > 0 ? argv[0] : "textunseal");
        return 1;
    }
    std::uint16_t key = 0;
    std::uint8_t subst[16];
    std::uint8_t perm[8];
    spn::file_id config[3];
    read_key(argv[1], &key, &config[0]);
    read_subst(argv[2], subst, &config[1]);
    read_perm(argv[3], perm, &config[2]);
    const spn::completion_line line = decrypt_file(argv[4], argv[5], key, perm, subst, config);
    return complete(line, "Erreur écriture sortie standard", "Déchiffrement terminé : %s → %s\n",
                    argv[4], argv[5]);
}
