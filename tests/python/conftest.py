"""What the tests of the Python module share: this build's spnlab, run for its JSON, and the
seeded configurations that both are given.

The module is this build's (PYTHONPATH), spnlab the program SPNLAB names, and the sample files
are in EXAMPLES_DIR: ctest sets all three.
"""

import dataclasses
import json
import os
import pathlib
import subprocess

import pytest

import spn

SPNLAB = os.environ["SPNLAB"]
EXAMPLES = pathlib.Path(os.environ["EXAMPLES_DIR"])


def spnlab(*args):
    """A run of spnlab with these arguments: its status, standard output and standard error."""
    return subprocess.run([SPNLAB, *map(str, args)], capture_output=True, timeout=60)


def spnlab_json(*args):
    """What spnlab --json prints, parsed."""
    run = spnlab(*args, "--json")
    assert run.returncode == 0, run.stderr.decode()
    return json.loads(run.stdout)


def spnlab_refusal(*args):
    """The reason of spnlab's one message for a run that fails: "spnlab: WHAT: REASON"."""
    run = spnlab(*args)
    assert run.returncode != 0
    first = run.stderr.decode().splitlines()[0]
    assert first.startswith("spnlab: ")
    return first


@dataclasses.dataclass
class Setup:
    """One configuration, as the module takes it and as spnlab's options name it."""

    name: str
    net: spn.Network
    keys: dict  # key= or keys=, for the module's calls
    tables: list  # spnlab's options for the network alone
    keyed: list  # spnlab's options for the network and its keys
    keys_file: pathlib.Path  # the file an oracle enciphers under


@pytest.fixture(scope="session")
def work(tmp_path_factory):
    """A directory holding spnlab keygen --seed 2024's configuration in lab/ and the round
    keys of keygen --network heys --seed 2024 in heyskeys/, as the lesson makes them."""
    root = tmp_path_factory.mktemp("work")
    assert spnlab("keygen", "--seed", 2024, root / "lab").returncode == 0
    assert spnlab("keygen", "--network", "heys", "--seed", 2024, root / "heyskeys").returncode == 0
    return root


def make_setup(name, work):
    lab = work / "lab"
    config = spn.seeded_config(2024)
    if name in ("whitened", "final"):
        raw = ["--raw"] if name == "final" else []
        key = lab / ("key.bin" if name == "final" else "key.txt")
        return Setup(
            name,
            spn.cipher(name, config["sbox"], config["pbox"]),
            {"key": config["key"]},
            [*raw, "-c", lab],
            [*raw, "-c", lab, "-k", key],
            key,
        )
    heys = spn.network("heys")
    keys_file = work / "heyskeys" / "keys.txt"
    return Setup(
        name,
        heys,
        {"keys": spn.draw_network_keys(heys, 2024)},
        ["--network", "heys"],
        ["--network", "heys", "--keys", keys_file],
        keys_file,
    )


@pytest.fixture(params=["whitened", "final", "heys"])
def setup(request, work):
    """Each of the three networks: the tools' two ciphers on the seeded configuration, and
    Heys' cipher under the seeded round keys."""
    return make_setup(request.param, work)


@pytest.fixture(params=["whitened", "final"])
def tool_setup(request, work):
    """The tools' two ciphers on the seeded configuration."""
    return make_setup(request.param, work)


def blocks_bytes(blocks, width):
    """Blocks as spnlab's files of blocks hold them: a byte each, or two bytes high first."""
    return bytes(blocks.astype(">u2" if width == 16 else "u1"))
