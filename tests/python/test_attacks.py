"""The attacks and the key searches give what spnlab attack --json and keys --json print on
the same pairs: the last-round attacks of both statistics (Matsui's first algorithm on the
permutation-final cipher), the full attacks, and the searches over every key of the tools'
ciphers."""

import numpy as np
import pytest

import spn
from conftest import EXAMPLES, blocks_bytes, spnlab, spnlab_json, spnlab_refusal
from test_results import same

# The pairs of each network's attacks: the difference of the chosen pairs and how many, the
# known pairs, and the masks of the linear trail asked for (Heys' tutorial's on Heys' cipher).
DIFFERENCE = {"whitened": 0x02, "final": 0x02, "heys": 0x0B00}
CHOSEN = {"whitened": 64, "final": 64, "heys": 5000}
KNOWN = {"whitened": 256, "final": 256, "heys": 10000}
MASKS = {"whitened": (0x08, 0x40), "final": (0x05, 0x08), "heys": (0x0B00, 0x0505)}


def write_pairs(setup, path, plain):
    """The plaintexts and their ciphertexts under the setup's keys, as arrays and as files."""
    cipher = spn.encipher(setup.net, plain, **setup.keys)
    (path / "plain").write_bytes(blocks_bytes(plain, setup.net.width))
    (path / "cipher").write_bytes(blocks_bytes(cipher, setup.net.width))
    return cipher, [path / "plain", path / "cipher"]


def test_differential_attack(setup, tmp_path):
    d = DIFFERENCE[setup.name]
    plain = spn.chosen_plaintexts(setup.net, d, CHOSEN[setup.name], 1)
    cipher, files = write_pairs(setup, tmp_path, plain)
    same(spn.differential_attack(setup.net, plain, cipher, d),
         spnlab_json("attack", *setup.tables, "--differential", hex(d), *files))
    if setup.name == "heys":
        same(spn.differential_attack(setup.net, plain, cipher, d, target=0x0606),
             spnlab_json("attack", *setup.tables, "--differential", hex(d), "--target",
                         "0x0606", *files))


def test_linear_attack(setup, tmp_path):
    """The trail the attack chooses, and the one asked for."""
    plain = spn.known_plaintexts(setup.net, KNOWN[setup.name], 2)
    cipher, files = write_pairs(setup, tmp_path, plain)
    same(spn.linear_attack(setup.net, plain, cipher),
         spnlab_json("attack", *setup.tables, "--linear", *files))
    a, b = MASKS[setup.name]
    same(spn.linear_attack(setup.net, plain, cipher, input_mask=a, output_mask=b),
         spnlab_json("attack", *setup.tables, "--linear", "--input-mask", hex(a),
                     "--output-mask", hex(b), *files))


def test_matsui_first_algorithm_where_no_key_follows(work, tmp_path):
    """The permutation-final cipher ends with S and P: the linear attack takes the parity."""
    config = spn.seeded_config(2024)
    net = spn.cipher("final", config["sbox"], config["pbox"])
    plain = spn.known_plaintexts(net, 200, 3)
    result = spn.linear_attack(net, plain, spn.encipher(net, plain, key=config["key"]))
    assert result["algorithm"] == 1


def test_full_differential(setup):
    same(spn.full_differential(setup.net, seed=1, **setup.keys),
         spnlab_json("attack", *setup.tables, "--differential", "--full", "--oracle",
                     setup.keys_file, "--seed", 1))


def test_full_linear(setup, tmp_path):
    plain = spn.known_plaintexts(setup.net, KNOWN[setup.name], 4)
    cipher, files = write_pairs(setup, tmp_path, plain)
    same(spn.full_linear(setup.net, plain, cipher),
         spnlab_json("attack", *setup.tables, "--linear", "--full", *files))


def text_files(setup, path, text):
    """The text and its cipher under the setup's key, as bytes and as files."""
    cipher = bytes(spn.encipher(setup.net, np.frombuffer(text, dtype=np.uint8),
                                **setup.keys).astype(np.uint8))
    (path / "plain").write_bytes(text)
    (path / "cipher").write_bytes(cipher)
    return cipher


def test_known_plaintext_search(tool_setup, tmp_path):
    """The sample text, "ABBA" (16 keys left), and a plaintext byte enciphered two ways."""
    s = tool_setup
    for text in [(EXAMPLES / "plain.txt").read_bytes(), b"ABBA"]:
        cipher = text_files(s, tmp_path, text)
        same(spn.known_plaintext_search(s.net, text, cipher),
             spnlab_json("attack", *s.tables, "--known", tmp_path / "plain", tmp_path / "cipher"))
    clash = bytearray(cipher)
    clash[3] ^= 1
    (tmp_path / "cipher").write_bytes(clash)
    result = spn.known_plaintext_search(s.net, b"ABBA", bytes(clash))
    assert result["contradiction"]["offset"] == 3
    same(result, spnlab_json("attack", *s.tables, "--known", tmp_path / "plain",
                             tmp_path / "cipher"))


def test_ciphertext_only_search(tool_setup, tmp_path):
    """The sample text, and "Bonjour", too short to be trusted: the warnings say so."""
    s = tool_setup
    for text in [(EXAMPLES / "plain.txt").read_bytes(), b"Bonjour"]:
        cipher = text_files(s, tmp_path, text)
        same(spn.ciphertext_only_search(s.net, cipher),
             spnlab_json("attack", *s.tables, tmp_path / "cipher"))
    assert spn.ciphertext_only_search(s.net, cipher)["warnings"]


def test_equivalent_keys(tool_setup, tmp_path):
    """Random tables give no two keys one codebook; the identity S-box gives 256 groups."""
    s = tool_setup
    same(spn.equivalent_keys(s.net), spnlab_json("keys", *s.tables))
    (tmp_path / "identity.txt").write_text(" ".join(map(str, range(16))) + "\n")
    identity = spn.cipher(s.name, list(range(16)), s.net.pbox)
    got = spn.equivalent_keys(identity)
    assert got["codebooks"] == 256
    if s.name == "whitened":
        same(got, spnlab_json("keys", *s.tables, "-s", tmp_path / "identity.txt"))


def test_searches_refuse_heys(work):
    """Heys' 80 key bits are beyond the searches, in spnlab's words."""
    heys = spn.network("heys")
    expected = spnlab_refusal("keys", "--network", "heys").replace(
        "attack --differential, attack --linear", "spn.differential_attack, spn.linear_attack")
    for search, args in [(spn.equivalent_keys, ()), (spn.ciphertext_only_search, (b"x",)),
                         (spn.known_plaintext_search, (b"x", b"y"))]:
        with pytest.raises(ValueError) as e:
            search(heys, *args)
        assert "spnlab: " + str(e.value) == expected
