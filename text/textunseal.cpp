// textunseal: deciphers a file with a key, S-box and P-box read from text files.
#include <cstdio>

#include "spn/spn.hpp"
#include "textfile.hpp"

int main(int argc, char **argv) {
    if (argc != 6) {
        std::printf("Usage: %s clé.txt subst.txt perm.txt fichier_chiffre fichier_déchiffré\n",
                    argc > 0 ? argv[0] : "textunseal");
        return 1;
    }
    std::uint16_t key = 0;
    std::uint8_t subst[16];
    std::uint8_t perm[8];
    spn::read_key(argv[1], &key);
    spn::read_subst(argv[2], subst);
    spn::read_perm(argv[3], perm);
    decrypt_file(argv[4], argv[5], key, perm, subst);
    std::printf("Déchiffrement terminé : %s → %s\n", argv[4], argv[5]);
    // Success only once the last line is out: standard output may be a full disk or a
    // closed pipe.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
