// sealdemo: one byte through the whitened cipher and back, under the key and tables the
// program was built with.
#include <cstdio>

#include "spn/cipher.hpp"

int main() {
    const std::uint16_t key = SEALDEMO_KEY;
    const std::uint8_t subst[16] = {SEALDEMO_SUBST};
    const std::uint8_t perm[8] = {SEALDEMO_PERM};
    const std::uint8_t plain = 0x3C;

    std::printf("Texte clair : 0x%02X\n", plain);
    const std::uint8_t cipher = spn::encrypt(plain, key, perm, subst);
    std::printf("Texte chiffré : 0x%02X\n", cipher);
    const std::uint8_t deciphered = spn::decrypt(cipher, key, perm, subst);
    std::printf("Texte déchiffré : 0x%02X\n", deciphered);
    // Success only once the lines are out: standard output may be a full disk or a closed
    // pipe.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("Erreur écriture sortie standard");
        return 1;
    }
    return 0;
}
