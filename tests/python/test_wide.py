"""The module on networks wider than 16 bits: the 64-bit ciphers PRESENT (80- and 128-bit keys)
and GIFT-64, whole and cut to their first rounds, under a master key or independent round keys,
and network files' text of other widths. Their blocks are uint64 arrays; what goes through
every block is refused in spnlab's words."""

import numpy as np
import pytest

import spn
from conftest import spnlab, spnlab_json, spnlab_refusal

# The published vectors, the digits as the sources print them (the most significant first):
# PRESENT-80's from A. Bogdanov et al., "PRESENT: An Ultra-Lightweight Block Cipher", CHES 2007,
# appendix I; PRESENT-128's zero vector from A. Poschmann, "Lightweight Cryptography", PhD
# thesis, Ruhr-University Bochum, 2009; GIFT-64's from the designers' test vectors 1 and 2 of
# S. Banik et al., "GIFT: A Small Present", CHES 2017.
VECTORS = [
    ("present80", "00000000000000000000", 0x0000000000000000, 0x5579C1387B228445),
    ("present80", "FFFFFFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFF, 0x3333DCD3213210D2),
    ("present128", "0" * 32, 0x0000000000000000, 0x96DB702A2E6900AF),
    ("gift64", "0" * 32, 0x0000000000000000, 0xF62BC3EF34F775AC),
    ("gift64", "FEDCBA9876543210FEDCBA9876543210", 0xFEDCBA9876543210, 0xC1B71F66160FF587),
]

KEY80 = "0123456789ABCDEF0123"
KEY128 = "000102030405060708090A0B0C0D0E0F"


def key_of(name):
    return KEY80 if name == "present80" else KEY128


@pytest.mark.parametrize("name, key, plain, cipher", VECTORS)
def test_published_vectors(name, key, plain, cipher):
    net = spn.network(name)
    # The master key as spnlab's --key text, with 0x, and as an int: the same round keys.
    for given in (key, "0x" + key.lower(), int(key, 16)):
        assert spn.encipher(net, plain, key=given) == cipher
        assert spn.decipher(net, cipher, key=given) == plain
    out = spn.encipher(net, np.array([plain, plain], dtype=np.uint64), key=key)
    assert out.dtype == np.uint64 and out.tolist() == [cipher, cipher]
    trace = spn.trace(net, plain, key=key)
    assert trace["traces"][0]["output"] == f"0x{cipher:016X}"
    assert trace == spnlab_json("trace", "--network", name, "--key", key, plain)


def seeded_blocks(seed, shape):
    return np.random.default_rng(seed).integers(0, 1 << 64, size=shape, dtype=np.uint64)


@pytest.mark.parametrize("name, rounds", [("present80", None), ("present128", 7), ("gift64", 1),
                                          ("gift64", None)])
def test_round_trip_and_spnlab_encipher(name, rounds, tmp_path):
    net = spn.network(name, rounds=rounds)
    key = key_of(name)
    x = seeded_blocks(2024, (3, 700))
    y = spn.encipher(net, x, key=key)
    assert y.dtype == np.uint64 and y.shape == x.shape and net.dtype == np.uint64
    assert (spn.decipher(net, y, key=key) == x).all()
    assert int(y[1, 5]) == spn.encipher(net, int(x[1, 5]), key=key)
    # spnlab encipher of the same blocks as a file, eight bytes a block, the high byte first
    plain, out = tmp_path / "plain", tmp_path / "out"
    plain.write_bytes(x.astype(">u8").tobytes())
    cut = [] if rounds is None else ["--rounds", rounds]
    assert spnlab("encipher", "--network", name, *cut, "--key", key, plain, out).returncode == 0
    assert (np.frombuffer(out.read_bytes(), dtype=">u8").reshape(x.shape) == y).all()


@pytest.mark.parametrize("name, rounds", [("present80", 1), ("present80", 31), ("present128", 4),
                                          ("gift64", 2), ("gift64", 28)])
def test_cut_presets_equal_spnlab(name, rounds, tmp_path):
    net = spn.network(name, rounds=rounds)
    assert net.rounds == rounds and net.width == 64
    key = key_of(name)
    cut = ["--network", name, "--rounds", rounds]
    blocks = [0, "0x0123456789ABCDEF", 65]
    assert spn.trace(net, blocks, key=key) == spnlab_json("trace", *cut, "--key", key, *blocks)
    assert (spn.pair(net, 0x41, 0x9, key=key) ==
            spnlab_json("pair", *cut, "--key", key, 0x41, 0x9))
    # independent round keys, as a keys file gives them to spnlab
    keys = [int(v) for v in seeded_blocks(rounds, len(net.key_names))]
    keys_file = tmp_path / "keys.txt"
    keys_file.write_text(spn.keys_text(net, keys))
    assert spn.parse_keys(net, keys_file.read_text()) == keys
    assert (spn.trace(net, blocks, keys=keys) ==
            spnlab_json("trace", *cut, "--keys", keys_file, *blocks))


@pytest.mark.parametrize("name", ["present80", "gift64"])
def test_keygen(name, tmp_path):
    """A master key and its round keys as keygen --network NAME --seed S writes them: key.txt
    and keys.txt; the round keys those of the master key."""
    assert spnlab("keygen", "--network", name, "--seed", 7, tmp_path).returncode == 0
    net = spn.network(name)
    master = spn.draw_master_key(net, 7)
    assert master + "\n" == (tmp_path / "key.txt").read_text()
    keys = spn.draw_network_keys(net, 7)
    assert keys == spn.parse_keys(net, (tmp_path / "keys.txt").read_text())
    assert spn.trace(net, 5, keys=keys)["traces"] == spn.trace(net, 5, key=master)["traces"]
    with pytest.raises(ValueError, match="^heys: a master key goes with the real ciphers"):
        spn.draw_master_key(spn.network("heys"))


def test_tables_and_chosen_plaintexts(tmp_path):
    for name in ("present80", "gift64"):
        net = spn.network(name)
        assert spn.sbox(net) == spnlab_json("sbox", "--network", name)
        assert spn.pbox(net) == spnlab_json("pbox", "--network", name)
        assert len(spn.pbox(net)["nibble_sources"]) == 16
        assert spn.pbox(net.pbox) == spn.pbox(net)
    net = spn.network("present80", rounds=5)
    plain = spn.chosen_plaintexts(net, 0x0700000000000007, 300, seed=9)
    assert plain.dtype == np.uint64 and len(plain) == 600
    assert (plain[0::2] ^ plain[1::2] == 0x0700000000000007).all()
    out = tmp_path / "chosen"
    assert spnlab("chosen", "--network", "present80", "--rounds", 5, "--difference",
                  "0x0700000000000007", "--pairs", 300, "--seed", 9, out).returncode == 0
    assert (np.frombuffer(out.read_bytes(), dtype=">u8") == plain).all()
    known = spn.known_plaintexts(net, 50, seed=3)
    assert known.dtype == np.uint64 and known.max() >= 1 << 32


MASK64 = (1 << 64) - 1


def splitmix64(state):
    """SplitMix64: the next state and its word."""
    state = (state + 0x9E3779B97F4A7C15) & MASK64
    z = state
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
    return state, z ^ (z >> 31)


def wilson(count, n, z=1.96):
    p = count / n
    centre = (p + z * z / (2 * n)) / (1 + z * z / n)
    half = z * np.sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n)
    return max(0.0, centre - half), min(1.0, centre + half)


def test_avalanche_is_sampled_and_its_counts_recomputed():
    """On 64-bit blocks the flip shares are measured: for flipped bit i, `samples` inputs drawn
    from SplitMix64 at the seed (bit 0's first, then bit 1's ...), each enciphered beside itself
    with bit i flipped. The counts and their intervals are recomputed here from those inputs."""
    net, key, samples, seed = spn.network("gift64", rounds=3), KEY128, 32, 11
    a = spn.avalanche(net, key=key, samples=samples, seed=seed)
    assert a == spnlab_json("avalanche", "--network", "gift64", "--rounds", 3, "--key", key,
                            "--samples", samples, "--seed", seed)
    assert a["sampled"] is True and a["samples"] == samples and a["seed"] == seed
    state, words = seed, []
    for _ in range(64 * samples):
        state, word = splitmix64(state)
        words.append(word)
    x = np.array(words, dtype=np.uint64).reshape(64, samples)
    flipped = x ^ (np.uint64(1) << np.arange(64, dtype=np.uint64))[:, None]
    diff = spn.encipher(net, x, key=key) ^ spn.encipher(net, flipped, key=key)
    counts = ((diff[:, :, None] >> np.arange(64, dtype=np.uint64)) & np.uint64(1)).sum(axis=1)
    for i in (0, 17, 63):
        for j in (0, 30, 63):
            share = a["flip"][i][j]
            assert share["count"] == counts[i, j]
            assert share["estimate"] == counts[i, j] / samples
            assert (share["low"], share["high"]) == pytest.approx(wilson(counts[i, j], samples),
                                                                  abs=1e-12)
    last = a["steps"][-1]["mean_changed_bits"]["estimate"]
    assert last == pytest.approx(counts.sum() / (64 * samples), abs=1e-12)
    # an unseeded call is seed 0's
    assert spn.avalanche(net, key=key, samples=8) == spn.avalanche(net, key=key, samples=8, seed=0)


def test_network_files_of_other_widths(tmp_path):
    """A network file's text of 24 bits: its blocks through the engine, as spnlab encipher takes
    them from a file of three bytes a block; and the text of a preset parses to the same
    cipher."""
    text = ("width 24\nsbox 12 5 6 11 9 0 10 13 3 14 15 8 4 7 1 2\n"
            "pbox " + " ".join(str(7 * i % 23 if i < 23 else 23) for i in range(24)) +
            "\nkeys A B C\nsteps A S P B S P C\n")
    net = spn.parse_network(text, name="wide.txt")
    assert net.width == 24 and net.dtype == np.uint64 and net.rounds is None
    keys = [0x123456, 0xABCDEF, 0x0F0F0F]
    x = seeded_blocks(5, 400) & np.uint64(0xFFFFFF)
    y = spn.encipher(net, x, keys=keys)
    assert (spn.decipher(net, y, keys=keys) == x).all()
    (tmp_path / "wide.txt").write_text(text)
    (tmp_path / "keys.txt").write_text(spn.keys_text(net, keys))
    plain, out = tmp_path / "plain", tmp_path / "out"
    plain.write_bytes(b"".join(int(v).to_bytes(3, "big") for v in x))
    assert spnlab("encipher", "--network", tmp_path / "wide.txt", "--keys", tmp_path / "keys.txt",
                  plain, out).returncode == 0
    data = out.read_bytes()
    assert [int.from_bytes(data[3 * i:3 * i + 3], "big") for i in range(len(x))] == y.tolist()
    present = spn.network("present80", rounds=3)
    keys = [int(k, 16) for k in spn.trace(present, 0, key=KEY80)["keys"]]
    parsed = spn.parse_network(present.text)
    blocks = seeded_blocks(6, 50)
    assert (spn.encipher(parsed, blocks, keys=keys) ==
            spn.encipher(present, blocks, key=KEY80)).all()


@pytest.mark.parametrize("call, args", [
    (lambda n: spn.encipher(n, 0, key="12"), ["trace", "--key", "12", 0]),
    (lambda n: spn.encipher(n, 0, key="zz" * 10), ["trace", "--key", "zz" * 10, 0]),
    (lambda n: spn.network("present80", rounds=0), ["trace", "--rounds", 0, 0]),
    (lambda n: spn.network("present80", rounds=32), ["trace", "--rounds", 32, 0]),
    (lambda n: spn.trace(n, 1 << 64, key=KEY80), ["trace", "--key", KEY80, 1 << 64]),
    (lambda n: spn.codebook(n, key=KEY80), ["codebook", "--key", KEY80]),
    (lambda n: spn.equivalent_keys(n), ["keys"]),
])
def test_refusals_in_spnlabs_words(call, args):
    """What spnlab refuses on present80 the module refuses with the same reason: spnlab names
    the option or the network first, the module the network."""
    with pytest.raises(ValueError) as refused:
        call(spn.network("present80"))
    reason = spnlab_refusal(*args[:1], "--network", "present80", *args[1:]).split(": ", 2)[2]
    assert str(refused.value).endswith(reason)


@pytest.mark.parametrize("call, words", [
    (lambda n: spn.encipher(n, 0), "give the master key with key="),
    (lambda n: spn.encipher(n, 0, key=1 << 80), "an int of at most 80 bits"),
    (lambda n: spn.encipher(n, 0, key=-1), "is not a master key"),
    (lambda n: spn.encipher(n, 0, key=1.5), "is not a master key"),
    (lambda n: spn.encipher(n, [1 << 64], key=0), "wider than the 64-bit blocks of present80"),
    (lambda n: spn.encipher(n, [5, -1], key=0), "blocks[1] = -1: a block is not negative"),
    (lambda n: spn.encipher(n, -3, key=0), "a block is not negative"),
    (lambda n: spn.encipher(n, 0, keys=[0] * 31), "31 round keys given, where present80 has 32"),
    (lambda n: spn.network("present80", rounds=-1), "-1 is not a round count of present80"),
    (lambda n: spn.network("present80", [0] * 16), "keeps its own S-box and P-box"),
    (lambda n: spn.network("heys", rounds=2), "rounds= goes with the real ciphers"),
    (lambda n: spn.differential_attack(n, [0, 1], [0, 1], 1), "64-bit blocks: the key searches"),
    # the lists of trails over every block refuse, and point to the search over R rounds
    (lambda n: spn.differential(n), "64-bit blocks: give rounds=R (1 to 31) for the best "
     "characteristic over the first R rounds; without it, the lists of the best with their "
     "exact probabilities over every block take networks of at most 16 bits"),
    (lambda n: spn.linear(n, key=KEY80), "64-bit blocks: give rounds=R (1 to 31) for the best "
     "linear trail over the first R rounds; without it, the lists of the best with their exact "
     "biases over every block take networks of at most 16 bits"),
    (lambda n: spn.avalanche(n, all_keys=True), "all_keys counts every input under many keys"),
    (lambda n: spn.avalanche(spn.network("heys"), keys=[0] * 5, samples=8),
     "samples= only on a network wider than 16 bits"),
])
def test_bad_arguments_raise(call, words):
    with pytest.raises(ValueError) as refused:
        call(spn.network("present80"))
    assert words in str(refused.value)
