"""Networks and their keys as the module makes them are those spnlab reads and writes: seeded
configurations and round keys as keygen writes them, the presets and network files' text as
spnlab network prints it, keys files, and the learner's own tables."""

import pytest

import spn
from conftest import spnlab, spnlab_json, spnlab_refusal
from test_results import same


def test_seeded_config_is_what_keygen_writes(work):
    lab = work / "lab"
    config = spn.seeded_config(2024)
    assert int((lab / "key.txt").read_text(), 16) == config["key"]
    assert list(map(int, (lab / "subst.txt").read_text().split())) == config["sbox"]
    assert list(map(int, (lab / "perm.txt").read_text().split())) == config["pbox"]
    assert config == spn.seeded_config(2024)
    assert spn.seeded_config(2025) != config


def test_round_keys_are_what_keygen_writes(work):
    heys = spn.network("heys")
    keys = spn.draw_network_keys(heys, 2024)
    text = (work / "heyskeys" / "keys.txt").read_text()
    assert spn.keys_text(heys, keys) == text
    assert spn.parse_keys(heys, text) == keys
    assert keys == [0xECD5, 0xF2D2, 0xA57F, 0xB859, 0x437A]  # the lesson's


@pytest.mark.parametrize("name", ["whitened", "final", "heys"])
def test_network_text_is_what_spnlab_network_prints(work, name):
    config = spn.seeded_config(2024)
    tables = {} if name == "heys" else {"sbox": config["sbox"], "pbox": config["pbox"]}
    run = spnlab("network", *([] if name == "heys" else ["-c", work / "lab"]), name)
    assert run.returncode == 0
    assert spn.network(name, **tables).text == run.stdout.decode()


def test_network_file(work, tmp_path):
    """A network file's text, named by its path as spnlab names it, with its own keys."""
    text = ("# three rounds of 8 bits\nwidth 8\nsbox 12 5 6 11 9 0 10 13 3 14 15 8 4 7 1 2\n"
            "pbox 7 6 5 4 3 2 1 0\nkeys A B C\nsteps A S P B S P C\n")
    path = tmp_path / "three.net"
    path.write_text(text)
    net = spn.parse_network(text, name=str(path))
    assert (net.name, net.width, net.key_names, net.s_layers, net.key_bits) == (
        str(path), 8, ["A", "B", "C"], 2, 24)
    assert net.steps == ["xor A", "S", "P", "xor B", "S", "P", "xor C"]
    (tmp_path / "keys.txt").write_text("0x12\n0x34\n0x56\n")
    keys = spn.parse_keys(net, (tmp_path / "keys.txt").read_text())
    options = ["--network", path, "--keys", tmp_path / "keys.txt"]
    same(spn.trace(net, [1, 2], keys=keys), spnlab_json("trace", *options, 1, 2))
    same(spn.differential(net, keys=keys), spnlab_json("differential", *options))


def test_tools_networks_in_either_form(work):
    """The tools' cipher of a configuration is named with its key, as spnlab names it without
    --network; the preset whitened with its round keys, as with --network whitened."""
    config = spn.seeded_config(2024)
    lab = work / "lab"
    cipher = spn.cipher("whitened", config["sbox"], config["pbox"])
    network = spn.network("whitened", config["sbox"], config["pbox"])
    assert (cipher.cipher, network.cipher) == (True, False)
    same(spn.trace(cipher, "A", key=config["key"]), spnlab_json("trace", "-c", lab, "A"))
    same(spn.trace(cipher, "A", keys=[0xEC, 0xD5]), spnlab_json("trace", "-c", lab, "A"))
    for keys in [{"key": config["key"]}, {"keys": [0xEC, 0xD5]}]:
        same(spn.trace(network, "A", **keys),
             spnlab_json("trace", "-c", lab, "--network", "whitened", "A"))
    same(spn.differential(network, top=2),
         spnlab_json("differential", "-c", lab, "--network", "whitened", "--top", 2))
    same(spn.avalanche(network, all_keys=True),
         spnlab_json("avalanche", "-c", lab, "--network", "whitened", "--all-keys"))


def test_learners_tables_on_heys_steps(tmp_path):
    """Heys' steps on another S-box make a network of its own, as a network file with those
    tables does; Heys' own tables given again make the preset."""
    present = [12, 5, 6, 11, 9, 0, 10, 13, 3, 14, 15, 8, 4, 7, 1, 2]
    path = tmp_path / "mine.net"
    mine = spn.network("heys", sbox=present, own_name=str(path))
    assert (mine.name, mine.sbox, mine.pbox) == (str(path), present, spn.network("heys").pbox)
    path.write_text(mine.text)
    (tmp_path / "keys.txt").write_text("1\n2\n3\n4\n5\n")
    same(spn.linear(mine, top=3, keys=[1, 2, 3, 4, 5]),
         spnlab_json("linear", "--network", path, "--keys", tmp_path / "keys.txt", "--top", 3))
    assert spn.network("heys", sbox=spn.network("heys").sbox).name == "heys"
    assert spn.network("heys", sbox=present).name == "network.txt"


@pytest.mark.parametrize("sbox, pbox", [
    ([1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15], None),
    (list(range(15)), None),
    ([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16], None),
    (None, [0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 11]),
    (None, list(range(17))),
])
def test_tables_refused_in_a_network_files_words(tmp_path, sbox, pbox):
    """A table that is not one is refused as spnlab refuses it in a network file."""
    heys = spn.network("heys")
    table = lambda t: " ".join(map(str, t))
    path = tmp_path / "bad.net"
    path.write_text(f"width 16\nsbox {table(sbox or heys.sbox)}\npbox {table(pbox or heys.pbox)}\n"
                    "keys K\nsteps K S\n")
    expected = spnlab_refusal("network", path)
    with pytest.raises(ValueError) as e:
        spn.network("heys", sbox=sbox, pbox=pbox)
    line = 2 if sbox else 3
    assert expected == f"spnlab: {path}: line {line}: {e.value}"


def test_presets():
    assert spn.presets() == ["whitened", "final", "heys", "present80", "present128", "gift64"]
    with pytest.raises(ValueError, match="^present is not a network here: whitened, final, heys, "
                       "present80, present128 or gift64$"):
        spn.network("present")
    with pytest.raises(ValueError, match="tables"):
        spn.network("whitened")
    with pytest.raises(ValueError, match="^heys is not one of the tools' ciphers"):
        spn.cipher("heys", list(range(16)), list(range(16)))


def test_network_file_refused_with_its_line():
    heys = spn.network("heys").text.replace("width 16", "width 10")
    line = heys.splitlines().index("width 10") + 1
    with pytest.raises(ValueError, match=f"^line {line}: the width is a multiple of 4 from 8 to 64 bits$"):
        spn.parse_network(heys)
    with pytest.raises(ValueError, match="^line 3: 0x10000 is wider than the 16-bit block$"):
        spn.parse_keys(spn.network("heys"), "1\n2\n0x10000\n4\n5\n")
