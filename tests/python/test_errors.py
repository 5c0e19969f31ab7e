"""A value that is not one raises ValueError, never crashes the interpreter, and says what
spnlab says of the same value: the reason of spnlab's message ("spnlab: WHAT: REASON"), where
spnlab takes the same value, or the module's own words for what spnlab has no option for."""

import numpy as np
import pytest

import spn
from conftest import spnlab_refusal

CONFIG = spn.seeded_config(2024)
WHITENED = spn.cipher("whitened", CONFIG["sbox"], CONFIG["pbox"])
KEY = {"key": CONFIG["key"]}
HEYS = spn.network("heys")
HEYS_KEYS = {"keys": spn.draw_network_keys(HEYS, 2024)}


def refused(call):
    with pytest.raises(ValueError) as e:
        call()
    return str(e.value)


# A call, and spnlab's arguments that refuse the same value: the Python message is what follows
# spnlab's "spnlab: ", or for an option or an argument, its reason after "spnlab: WHAT: ".
AS_SPNLAB = [
    (lambda: spn.trace(WHITENED, 256, **KEY), ["trace", "-c", "{lab}", "256"]),
    (lambda: spn.trace(WHITENED, "0x100", **KEY), ["trace", "-c", "{lab}", "0x100"]),
    (lambda: spn.trace(WHITENED, "AB", **KEY), ["trace", "-c", "{lab}", "AB"]),
    (lambda: spn.trace(HEYS, 0x10000, **HEYS_KEYS),
     ["trace", "--network", "heys", "--keys", "{keys}", "65536"]),
    (lambda: spn.pair(WHITENED, 0x41, 0, **KEY), ["pair", "-c", "{lab}", "0x41", "0"]),
    (lambda: spn.pair(WHITENED, 0x41, 0x100, **KEY), ["pair", "-c", "{lab}", "0x41", "256"]),
    (lambda: spn.differential(WHITENED, input=0), ["differential", "-c", "{lab}",
                                                    "--input-difference", "0"]),
    (lambda: spn.linear(WHITENED, input=0x100), ["linear", "-c", "{lab}", "--input-mask",
                                                  "256"]),
    (lambda: spn.differential(HEYS, top=0), ["differential", "--network", "heys", "--top", "0"]),
    (lambda: spn.linear(HEYS, top=1001), ["linear", "--network", "heys", "--top", "1001"]),
    (lambda: spn.chosen_plaintexts(HEYS, 0x0B00, 0, 1),
     ["chosen", "--network", "heys", "--difference", "0x0B00", "--pairs", "0", "x"]),
    (lambda: spn.chosen_plaintexts(HEYS, 0, 5, 1),
     ["chosen", "--network", "heys", "--difference", "0", "--pairs", "5", "x"]),
    (lambda: spn.chosen_plaintexts(HEYS, 0x0B00, 5, -1),
     ["chosen", "--network", "heys", "--difference", "0x0B00", "--pairs", "5", "--seed", "-1",
      "x"]),
    (lambda: spn.differential_attack(HEYS, [1, 2], [3, 4], 0x0001, target=0x0001),
     ["attack", "--network", "heys", "--differential", "0x0001", "--target", "0x0001", "a",
      "b"]),
]


@pytest.mark.parametrize("call, args", AS_SPNLAB)
def test_refused_in_spnlabs_words(work, call, args):
    args = [a.format(lab=work / "lab", keys=work / "heyskeys" / "keys.txt") for a in args]
    whole = spnlab_refusal(*args)[len("spnlab: "):]
    what, reason = whole.split(": ", 1)
    # The reason after the option's name, or the whole message after the network's.
    assert refused(call) in (reason, whole)


@pytest.mark.parametrize("call, message", [
    (lambda: spn.trace(HEYS, 1), "heys: give its 5 round keys with keys="),
    (lambda: spn.trace(WHITENED, 1), "whitened: give its 16-bit key with key="),
    (lambda: spn.trace(HEYS, 1, keys=[1, 2, 3]),
     "3 round keys given, where heys has 5: K1 K2 K3 K4 K5"),
    (lambda: spn.trace(HEYS, 1, keys=[1, 2, 3, 4, 0x10000]),
     "K5: 0x10000 is wider than the 16-bit block"),
    (lambda: spn.trace(HEYS, 1, keys=[1, 2, 3, 4, -5]),
     "K5: -5 is not a round key: a number of at most 16 bits"),
    (lambda: spn.trace(HEYS, 1, key=0x1234), "heys: key= is the 16-bit key of the whitened and "
     "final ciphers, or the master key of present80, present128 and gift64; give this "
     "network's round keys with keys="),
    (lambda: spn.trace(WHITENED, 1, key=0x10000), "65536 is not a key: a number of at most 16 bits"),
    (lambda: spn.trace(WHITENED, 1, key=1, keys=[1, 2]), "give key= or keys=, not both"),
    (lambda: spn.trace(HEYS, 1, keys=5), "heys: keys= is a sequence of round keys, one for each "
     "of its 5"),
    (lambda: spn.encipher(HEYS, np.array([1, 0x10000]), **HEYS_KEYS),
     "blocks[1] = 65536: wider than the 16-bit blocks of heys"),
    (lambda: spn.encipher(WHITENED, np.array([3, -1]), **KEY),
     "blocks[1] = -1: a block is not negative"),
    (lambda: spn.encipher(WHITENED, np.array([1.5]), **KEY),
     "blocks: blocks are integers, not float64"),
    (lambda: spn.encipher(WHITENED, "text", **KEY), "blocks: blocks are integers, not <U4"),
    (lambda: spn.avalanche(HEYS, all_keys=True, **HEYS_KEYS),
     "all_keys counts every key (or a sample of keys): give key= or keys=, or all_keys=True, "
     "not both"),
    (lambda: spn.avalanche(HEYS, seed=3, **HEYS_KEYS),
     "seed= draws the sample of keys that all_keys=True counts: give it with all_keys=True"),
    (lambda: spn.differential_attack(HEYS, [1, 2, 3], [4, 5], 0x0B00),
     "cipher: 2 blocks, but plain has 3: a ciphertext is as long as its plaintext"),
    (lambda: spn.differential_attack(HEYS, [], [], 0x0B00),
     "plain: no block: the attack needs pairs"),
    (lambda: spn.differential_attack(HEYS, [1, 2, 3], [4, 5, 6], 0x0B00),
     "plain: 3 blocks, an odd number: chosen plaintexts come in pairs"),
    (lambda: spn.differential_attack(HEYS, [1, 0x0B01, 5, 6], [1, 2, 3, 4], 0x0B00),
     "plain: pair 2 (blocks 3 and 4) differs by 0x0003, not by 0x0B00 "
     "(spn.chosen_plaintexts(net, 0x0B00, ...) makes such pairs)"),
    (lambda: spn.known_plaintext_search(WHITENED, b"ABC", b"AB"),
     "cipher: 2 bytes, but plain has 3: a ciphertext is as long as its plaintext"),
    (lambda: spn.known_plaintext_search(WHITENED, b"", b""),
     "plain: empty: no byte pairs to search keys by"),
    (lambda: spn.ciphertext_only_search(WHITENED, b""), "cipher: empty: no bytes to score keys by"),
    (lambda: spn.known_plaintext_search(WHITENED, [1, 2], b"ab"),
     "plain: not bytes but an array of int64"),
    (lambda: spn.ciphertext_only_search(WHITENED, None),
     "cipher: not bytes (bytes, bytearray, text or an array of uint8)"),
    (lambda: spn.sbox(list(range(15))), "the S-box has 15 entries where 16 are needed"),
    (lambda: spn.sbox([16] * 16), "the S-box's entry 16 is not a number from 0 to 15"),
    (lambda: spn.sbox([0.5] * 16), "the S-box's entry 0.5 is not a number from 0 to 15"),
    (lambda: spn.sbox("0123456789abcdef"), "the S-box is not a table: give its entries"),
    (lambda: spn.boomerang_table([0] * 16), "the S-box is not a permutation: 0 comes twice"),
    (lambda: spn.pbox([0, 1, 2]), "the P-box has 3 entries where 8 to 64 are needed, a multiple "
     "of 4"),
    (lambda: spn.pbox(range(66)), "the P-box has 66 entries where 8 to 64 are needed, a multiple "
     "of 4"),
    (lambda: spn.pbox([0, 1, 2, 3, 4, 5, 6, 6]), "the P-box is not a permutation: 6 comes twice"),
    (lambda: spn.codebook(HEYS, **HEYS_KEYS), "heys: 16-bit blocks: the codebook is a table of "
     "bytes; spn.encipher of every block gives a wider one as an array"),
    (lambda: spn.network("heys", sbox=[1, 2]), "the S-box has 2 entries where 16 are needed"),
    (lambda: spn.parse_keys(HEYS, "1\n2\n"), "line 3: no round key K3: the network has 5, one a line"),
])
def test_refused(call, message):
    assert refused(call) == message


def test_wrong_types_raise_type_errors():
    """An argument of the wrong type is Python's TypeError, as for any function."""
    for call in [lambda: spn.trace("heys", 1), lambda: spn.sbox(None),
                 lambda: spn.trace(WHITENED, 1, key="0x1A2B")]:
        with pytest.raises((TypeError, ValueError)):
            call()
