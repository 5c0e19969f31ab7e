// One byte through the installed cipher and back, then every byte: exits 0 only when the
// library enciphers as sealdemo shows and deciphers what it enciphered, and the study library
// traces the same byte to the same cipher.
#include <cstdio>

#include <spn/spn.hpp>
#include <study/network.hpp>

int main() {
    const std::uint8_t subst[16] = {0, 11, 2, 9, 14, 4, 7, 6, 12, 15, 1, 10, 13, 8, 5, 3};
    const std::uint8_t perm[8] = {2, 7, 1, 5, 6, 4, 0, 3};
    const std::uint16_t key = 0x1A2B;

    const std::uint8_t cipher = spn::encrypt(0x3C, key, perm, subst);
    const std::uint8_t back = spn::decrypt(cipher, key, perm, subst);
    std::printf("0x3C -> 0x%02X -> 0x%02X\n", cipher, back);
    if (cipher != 0xB2 || back != 0x3C) {
        std::fprintf(stderr, "expected 0x3C -> 0xB2 -> 0x3C\n");
        return 1;
    }
    spn::network n;
    spn::tool_network(spn::cipher_kind::whitened, perm, subst, n);
    spn::block keys[2];
    spn::tool_network_keys(key, keys);
    spn::step ops[spn::max_network_steps];
    spn::block values[spn::max_network_steps];
    const unsigned count = spn::trace_network(n, spn::direction::encipher, 0x3C, keys, ops, values);
    if (values[count - 1] != cipher) {
        std::fprintf(stderr, "the trace ends on 0x%02X\n",
                     static_cast<unsigned>(values[count - 1]));
        return 1;
    }
    for (unsigned x = 0; x < 256; ++x) {
        const auto byte = static_cast<std::uint8_t>(x);
        if (spn::decrypt(spn::encrypt(byte, key, perm, subst), key, perm, subst) != byte) {
            std::fprintf(stderr, "0x%02X does not come back\n", x);
            return 1;
        }
    }
    return 0;
}
