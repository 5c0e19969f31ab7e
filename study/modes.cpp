// Modes of operation on a network: ECB, CBC and CTR over a codebook, a sampling plan, or the
// byte tables of the layers.
#include "study/modes.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "study/network_engine.hpp"

namespace spn {

bool parse_cipher_mode(std::string_view name, cipher_mode &m) {
    if (name == "ecb") {
        m = cipher_mode::ecb;
    } else if (name == "cbc") {
        m = cipher_mode::cbc;
    } else if (name == "ctr") {
        m = cipher_mode::ctr;
    } else {
        return false;
    }
    return true;
}

const char *cipher_mode_name(cipher_mode m) {
    switch (m) {
    case cipher_mode::ecb:
        return "ecb";
    case cipher_mode::cbc:
        return "cbc";
    case cipher_mode::ctr:
        return "ctr";
    }
    return "";
}

bool mode_has_iv(cipher_mode m) {
    return m != cipher_mode::ecb;
}

direction mode_block_direction(cipher_mode m, direction dir) {
    return m == cipher_mode::ctr ? direction::encipher : dir;
}

namespace {

block width_mask(unsigned width) {
    return width >= 64 ? ~block{0} : (block{1} << width) - 1;
}

// The layers a byte at a time, for one block at a time.
void make_byte_steps(const network &n, const block keys[], direction dir, mode_cipher &c) {
    for (unsigned inverse = 0; inverse < 2; ++inverse) {
        const std::uint8_t *s = inverse != 0 ? n.inverse_sbox : n.sbox;
        const std::uint8_t *p = inverse != 0 ? n.inverse_pbox : n.pbox;
        for (unsigned x = 0; x < 256; ++x) {
            c.sbytes[inverse][x] = static_cast<std::uint8_t>(s[x >> 4] << 4 | s[x & 0xF]);
        }
        for (unsigned j = 0; j < n.width / 8; ++j) {
            for (unsigned x = 0; x < 256; ++x) {
                block out = 0;
                for (unsigned b = 0; b < 8; ++b) {
                    out |= static_cast<block>((x >> b) & 1U) << p[8 * j + b];
                }
                c.pbytes[inverse][j][x] = out;
            }
        }
    }
    for (unsigned j = 0; j < n.width / 8; ++j) {
        for (unsigned x = 0; x < 256; ++x) {
            c.spbytes[j][x] = c.pbytes[0][j][c.sbytes[0][x]];
        }
    }
    step ops[max_network_steps];
    const unsigned count = network_steps(n, dir, ops);
    c.step_count = 0;
    for (unsigned i = 0; i < count; ++i) {
        mode_cipher::byte_step &b = c.steps[c.step_count++];
        b.value = 0;
        if (ops[i].kind == step_kind::subst && i + 1 < count &&
            ops[i + 1].kind == step_kind::perm) {
            b.kind = 5;
            ++i;
            continue;
        }
        switch (ops[i].kind) {
        case step_kind::key:
            b = {0, keys[ops[i].key] & width_mask(n.width)};
            break;
        case step_kind::constant:
            b = {0, n.constants[ops[i].key] & width_mask(n.width)};
            break;
        case step_kind::subst:
            b.kind = 1;
            break;
        case step_kind::inv_subst:
            b.kind = 2;
            break;
        case step_kind::perm:
            b.kind = 3;
            break;
        case step_kind::inv_perm:
            b.kind = 4;
            break;
        }
    }
}

block run_byte_steps(const mode_cipher &c, block x) {
    const unsigned bytes = c.width / 8;
    for (unsigned i = 0; i < c.step_count; ++i) {
        const mode_cipher::byte_step &s = c.steps[i];
        if (s.kind == 0) {
            x ^= s.value;
        } else if (s.kind == 5) {
            block out = 0;
            for (unsigned j = 0; j < bytes; ++j) {
                out |= c.spbytes[j][(x >> (8 * j)) & 0xFF];
            }
            x = out;
        } else if (s.kind <= 2) {
            const std::uint8_t *t = c.sbytes[s.kind - 1];
            block out = 0;
            for (unsigned j = 0; j < bytes; ++j) {
                out |= static_cast<block>(t[(x >> (8 * j)) & 0xFF]) << (8 * j);
            }
            x = out;
        } else {
            const auto &t = c.pbytes[s.kind - 3];
            block out = 0;
            for (unsigned j = 0; j < bytes; ++j) {
                out |= t[j][(x >> (8 * j)) & 0xFF];
            }
            x = out;
        }
    }
    return x;
}

// A batch of blocks of the mode's width through the network the way the mode runs it.
constexpr std::size_t batch = 1024;

void run_blocks(const mode_cipher &c, block *blocks, std::size_t count) {
    if (c.width <= max_exact_bits) {
        for (std::size_t k = 0; k < count; ++k) {
            blocks[k] = c.book[blocks[k]];
        }
    } else {
        run_sliced(c.plan, blocks, count);
    }
}

void run_ecb(const mode_cipher &c, std::uint8_t *buf, std::size_t n) {
    if (c.width <= max_exact_bits) {
        transform_blocks(c.width, c.book.data(), buf, n);
    } else {
        transform_wide_blocks(c.plan, buf, n);
    }
}

void run_cbc_encipher(const mode_cipher &c, mode_state &s, std::uint8_t *buf, std::size_t n) {
    const unsigned bytes = c.width / 8;
    const bool exact = c.width <= max_exact_bits;
    block chain = s.chain;
    for (std::size_t at = 0; at + bytes <= n; at += bytes) {
        const block x = load_block(buf + at, bytes) ^ chain;
        chain = exact ? block{c.book[x]} : run_byte_steps(c, x);
        store_block(buf + at, bytes, chain);
        ++s.blocks;
    }
    s.chain = chain;
}

void run_cbc_decipher(const mode_cipher &c, mode_state &s, std::uint8_t *buf, std::size_t n) {
    const unsigned bytes = c.width / 8;
    block blocks[batch];
    for (std::size_t at = 0; at + bytes <= n;) {
        const std::size_t count = std::min(batch, (n - at) / bytes);
        for (std::size_t k = 0; k < count; ++k) {
            blocks[k] = load_block(buf + at + bytes * k, bytes);
        }
        // The ciphertext is still in buf as the blocks are written back, each XORed with the
        // one before it.
        run_blocks(c, blocks, count);
        block before = s.chain;
        for (std::size_t k = 0; k < count; ++k) {
            std::uint8_t *p = buf + at + bytes * k;
            const block cipher = load_block(p, bytes);
            store_block(p, bytes, blocks[k] ^ before);
            before = cipher;
        }
        s.chain = before;
        s.blocks += count;
        at += bytes * count;
    }
}

void run_ctr(const mode_cipher &c, mode_state &s, std::uint8_t *buf, std::size_t n) {
    const unsigned bytes = c.width / 8;
    const block mask = width_mask(c.width);
    block blocks[batch];
    for (std::size_t at = 0; at < n;) {
        const std::size_t whole = (n - at) / bytes;
        const std::size_t count = std::min(batch, whole == 0 ? std::size_t{1} : whole);
        for (std::size_t k = 0; k < count; ++k) {
            blocks[k] = (s.chain + k) & mask;
        }
        run_blocks(c, blocks, count);
        for (std::size_t k = 0; k < count; ++k) {
            std::uint8_t *p = buf + at + bytes * k;
            const std::size_t left = std::min<std::size_t>(bytes, n - at - bytes * k);
            if (left == bytes) {
                store_block(p, bytes, load_block(p, bytes) ^ blocks[k]);
            } else {
                // The part-block takes the keystream block's high bytes, its first.
                for (std::size_t i = 0; i < left; ++i) {
                    p[i] ^= static_cast<std::uint8_t>(blocks[k] >> (8 * (bytes - 1 - i)));
                }
            }
        }
        s.chain = (s.chain + count) & mask;
        s.blocks += count;
        at = std::min(n, at + bytes * count);
    }
}

} // namespace

bool make_mode_cipher(const network &n, const block keys[], cipher_mode m, direction dir,
                      mode_cipher &c, const char **why) {
    if (n.width % 8 != 0) {
        *why = "blocks of a mode are whole bytes: give a network of 8, 16, 24 .. 64 bits";
        return false;
    }
    c.mode = m;
    c.dir = dir;
    c.width = n.width;
    const direction way = mode_block_direction(m, dir);
    if (exact_width(n)) {
        c.book.assign(std::size_t{1} << n.width, 0);
        network_codebook(n, way, keys, c.book.data());
    } else {
        c.book.clear();
        if (!network_plan(n, way, keys, c.plan, why)) {
            return false;
        }
    }
    c.step_count = 0;
    if (m == cipher_mode::cbc && way == direction::encipher && !exact_width(n)) {
        make_byte_steps(n, keys, way, c);
    }
    return true;
}

mode_state start_mode(block iv) {
    return {iv, 0};
}

void run_mode(const mode_cipher &c, mode_state &s, std::uint8_t *buf, std::size_t n) {
    switch (c.mode) {
    case cipher_mode::ecb:
        run_ecb(c, buf, n);
        s.blocks += n / (c.width / 8);
        return;
    case cipher_mode::cbc:
        if (c.dir == direction::encipher) {
            run_cbc_encipher(c, s, buf, n);
        } else {
            run_cbc_decipher(c, s, buf, n);
        }
        return;
    case cipher_mode::ctr:
        run_ctr(c, s, buf, n);
        return;
    }
}

block load_block(const std::uint8_t *p, unsigned bytes) {
    if (bytes == 8) {
        // A word at a time, the high byte first.
        block v = 0;
        std::memcpy(&v, p, 8);
        return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
    }
    block v = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        v = v << 8 | p[i];
    }
    return v;
}

void store_block(std::uint8_t *p, unsigned bytes, block v) {
    if (bytes == 8) {
        v = std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
        std::memcpy(p, &v, 8);
        return;
    }
    for (unsigned i = bytes; i-- > 0;) {
        p[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

unsigned padding_after(std::size_t n, unsigned bytes) {
    return bytes - static_cast<unsigned>(n % bytes);
}

void write_padding(std::uint8_t *end, unsigned count) {
    std::fill(end, end + count, static_cast<std::uint8_t>(count));
}

unsigned padding_of(const std::uint8_t *last_block, unsigned bytes) {
    const unsigned count = last_block[bytes - 1];
    if (count == 0 || count > bytes) {
        return 0;
    }
    for (unsigned i = bytes - count; i < bytes; ++i) {
        if (last_block[i] != count) {
            return 0;
        }
    }
    return count;
}

bool ctr_repeats(unsigned width, std::uint64_t blocks) {
    return width < 64 && blocks > (std::uint64_t{1} << width);
}

std::size_t encipher_pixels(const mode_cipher &c, block iv, std::uint8_t *pixels, unsigned width,
                            unsigned height, std::size_t row_bytes, unsigned alpha,
                            std::vector<std::uint8_t> &scratch) {
    scratch.resize(std::size_t{3} * width * height);
    std::uint8_t *out = scratch.data();
    for (unsigned y = 0; y < height; ++y) {
        const std::uint8_t *row = pixels + row_bytes * y;
        for (unsigned x = 0; x < width; ++x) {
            for (unsigned i = 0; i < 4; ++i) {
                if (i != alpha) {
                    *out++ = row[4 * x + i];
                }
            }
        }
    }
    const unsigned bytes = c.width / 8;
    std::size_t n = scratch.size();
    if (c.mode != cipher_mode::ctr) {
        n -= n % bytes;
    }
    mode_state s = start_mode(iv);
    run_mode(c, s, scratch.data(), n);
    const std::uint8_t *in = scratch.data();
    for (unsigned y = 0; y < height; ++y) {
        std::uint8_t *row = pixels + row_bytes * y;
        for (unsigned x = 0; x < width; ++x) {
            for (unsigned i = 0; i < 4; ++i) {
                if (i != alpha) {
                    row[4 * x + i] = *in++;
                }
            }
        }
    }
    return n;
}

} // namespace spn
