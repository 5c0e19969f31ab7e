"""Each of the module's results is what spnlab --json prints for the same configuration: the
same keys in the same order, the same values. The three networks of the lesson, seeded: the
whitened and permutation-final ciphers of the tools, and Heys' cipher."""

import numpy as np
import pytest

import spn
from conftest import EXAMPLES, blocks_bytes, spnlab, spnlab_json


def same(got, expected):
    """Equal, and with the keys of every object in the same order."""
    assert got == expected
    assert list(got) == list(expected)


def test_trace(setup):
    expected = spnlab_json("trace", *setup.keyed, "0x41", "7", "A")
    same(spn.trace(setup.net, [0x41, 7, "A"], **setup.keys), expected)
    same(spn.trace(setup.net, np.array([0x41, 7, 0x41]), **setup.keys), expected)


def test_pair(setup):
    same(spn.pair(setup.net, 0x41, 0x03, **setup.keys),
         spnlab_json("pair", *setup.keyed, "0x41", "0x03"))


def test_codebook(tool_setup):
    s = tool_setup
    same(spn.codebook(s.net, **s.keys), spnlab_json("codebook", *s.keyed))


@pytest.mark.parametrize("command, function", [("sbox", spn.sbox), ("pbox", spn.pbox)])
def test_tables(setup, command, function):
    same(function(setup.net), spnlab_json(command, *setup.tables))


def test_sbox_of_any_table(tmp_path):
    """A table that is not a permutation, as the lesson's twice.txt."""
    table = [0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13]
    (tmp_path / "twice.txt").write_text(" ".join(map(str, table)) + "\n")
    same(spn.sbox(table), spnlab_json("sbox", "-s", tmp_path / "twice.txt"))


def test_pbox_of_a_table(tmp_path):
    """A P-box given alone, of each width: 8 bits as a configuration's perm.txt, 16 as
    Heys' P-box with two bits exchanged, in a network file."""
    perm = [1, 0, 3, 2, 5, 4, 7, 6]
    (tmp_path / "perm.txt").write_text(" ".join(map(str, perm)) + "\n")
    same(spn.pbox(perm), spnlab_json("pbox", "-p", tmp_path / "perm.txt"))
    heys = spn.network("heys")
    pbox = heys.pbox
    pbox[0], pbox[1] = pbox[1], pbox[0]
    mine = spn.network("heys", pbox=pbox, own_name=str(tmp_path / "mine.net"))
    (tmp_path / "mine.net").write_text(mine.text)
    same(spn.pbox(pbox), spnlab_json("pbox", "--network", tmp_path / "mine.net"))


def test_avalanche(setup):
    same(spn.avalanche(setup.net, **setup.keys), spnlab_json("avalanche", *setup.keyed))


def test_avalanche_over_keys(setup):
    """Every key of the tools' ciphers, a sample of 64 sets of Heys' round keys (seed 0 unless
    given)."""
    same(spn.avalanche(setup.net, all_keys=True),
         spnlab_json("avalanche", *setup.tables, "--all-keys"))
    if setup.name == "heys":
        same(spn.avalanche(setup.net, all_keys=True, seed=7),
             spnlab_json("avalanche", *setup.tables, "--all-keys", "--seed", 7))


@pytest.mark.parametrize("command, function, option",
                         [("differential", spn.differential, "--input-difference"),
                          ("linear", spn.linear, "--input-mask")])
def test_trails(setup, command, function, option):
    """Under the keys given (exact values), over keys (means), and from one input."""
    same(function(setup.net, top=5, **setup.keys), spnlab_json(command, *setup.keyed, "--top", 5))
    same(function(setup.net, top=3), spnlab_json(command, *setup.tables, "--top", 3))
    same(function(setup.net, input=0x0B, top=4),
         spnlab_json(command, *setup.tables, option, "0x0B", "--top", 4))


def test_chosen_plaintexts(setup, tmp_path):
    blocks = spn.chosen_plaintexts(setup.net, 0x0B, 40, 9)
    assert blocks.dtype == spn.block_dtype
    run = spnlab("chosen", *setup.tables, "--difference", "0x0B", "--pairs", 40, "--seed", 9,
                 tmp_path / "pairs")
    assert run.returncode == 0, run.stderr
    assert blocks_bytes(blocks, setup.net.width) == (tmp_path / "pairs").read_bytes()


def test_encipher_and_decipher(setup, tmp_path):
    """A file of blocks through spnlab encipher and decipher, and an array through the
    module's."""
    blocks = spn.known_plaintexts(setup.net, 300, 5)
    (tmp_path / "in").write_bytes(blocks_bytes(blocks, setup.net.width))
    for command, function in [("encipher", spn.encipher), ("decipher", spn.decipher)]:
        run = spnlab(command, *setup.keyed, tmp_path / "in", tmp_path / command)
        assert run.returncode == 0, run.stderr
        out = function(setup.net, blocks, **setup.keys)
        assert blocks_bytes(out, setup.net.width) == (tmp_path / command).read_bytes()


def test_whitened_cipher_writes_what_textseal_writes(work, tmp_path):
    """The tools' cipher as the module enciphers bytes is textseal's and rawseal's (through
    spnlab encipher, which writes what they write)."""
    config = spn.seeded_config(2024)
    text = np.frombuffer((EXAMPLES / "plain.txt").read_bytes(), dtype=np.uint8)
    for name, raw in [("whitened", []), ("final", ["--raw"])]:
        run = spnlab("encipher", *raw, "-c", work / "lab", EXAMPLES / "plain.txt",
                     tmp_path / name)
        assert run.returncode == 0, run.stderr
        net = spn.cipher(name, config["sbox"], config["pbox"])
        out = spn.encipher(net, text, key=config["key"])
        assert bytes(out.astype(np.uint8)) == (tmp_path / name).read_bytes()
