"""The search over a network's first R rounds: spn.differential and spn.linear with rounds=,
the dictionary of spnlab differential and linear --rounds R --json, on networks of any width.

The search's work (its nodes and seconds) varies from run to run with the threads' turns, so
the comparisons with spnlab leave it out; everything else is equal."""

import math
import sys
import threading

import pytest

import spn
from conftest import spnlab_json, spnlab_refusal


def without_work(result):
    """The result without what varies from run to run: every "nodes" and "seconds"."""
    if isinstance(result, dict):
        return {k: without_work(v) for k, v in result.items() if k not in ("nodes", "seconds")}
    if isinstance(result, list):
        return [without_work(v) for v in result]
    return result


def search(kind, net, **options):
    return getattr(spn, kind)(net, **options)


def spnlab_options(options):
    flags = []
    for name, value in options.items():
        flag = "--" + name.replace("_", "-")
        flags += [flag] if value is True else [flag, value]
    return flags


# (kind, the network, spnlab's network options, the search's options)
CASES = [
    ("differential", spn.network("present80"), ["--network", "present80"],
     {"rounds": 5}),
    ("linear", spn.network("gift64"), ["--network", "gift64"], {"rounds": 6}),
    # a preset cut to R rounds is the same search as the preset whole
    ("differential", spn.network("gift64", rounds=4), ["--network", "gift64"],
     {"rounds": 4, "table": True}),
    ("linear", spn.network("present128"), ["--network", "present128"],
     {"rounds": 3, "table": True, "cluster": True, "window": 3}),
    # 16 bits: the cluster beside its value over every block, its mean over a sample of keys
    ("differential", spn.network("heys"), ["--network", "heys"],
     {"rounds": 3, "cluster": True}),
    ("linear", spn.network("heys"), ["--network", "heys"], {"rounds": 4, "table": True}),
]


@pytest.mark.parametrize("kind, net, tables, options", CASES)
def test_equal_to_spnlab(kind, net, tables, options):
    ours = search(kind, net, **options)
    assert without_work(ours) == without_work(
        spnlab_json(kind, *tables, *spnlab_options(options)))
    assert ours["statistic"] == kind


def test_a_network_file_as_spnlab(tmp_path):
    """A network file's text, named by its path as spnlab names it."""
    path = tmp_path / "cut.txt"
    path.write_text(spn.network("present80", rounds=3).text)
    net = spn.parse_network(path.read_text(), name=str(path))
    ours = spn.linear(net, rounds=3, table=True)
    assert without_work(ours) == without_work(
        spnlab_json("linear", "--network", path, "--rounds", 3, "--table"))
    with pytest.raises(ValueError) as refused:
        spn.linear(net, rounds=4)
    reason = spnlab_refusal("linear", "--network", path, "--rounds", 4).split(": ", 2)[2]
    assert str(refused.value) == reason


def test_the_seeded_networks_as_spnlab(setup):
    """The tools' two ciphers and Heys' cipher under their seeded keys: the cluster's exact value
    is then the one under those keys; and R beyond their S-layers refused as spnlab refuses it,
    naming them as spnlab does."""
    for kind in ("differential", "linear"):
        ours = search(kind, setup.net, rounds=2, cluster=True, **setup.keys)
        assert ours["cluster"]["exact"]["keys"] == "given"
        assert without_work(ours) == without_work(
            spnlab_json(kind, *setup.keyed, "--rounds", 2, "--cluster"))
    layers = setup.net.s_layers
    with pytest.raises(ValueError) as refused:
        spn.differential(setup.net, rounds=layers + 1)
    reason = spnlab_refusal("differential", *setup.tables, "--rounds", layers + 1).split(": ", 2)[2]
    assert str(refused.value) == reason


def ddt_entry(sbox, a, b):
    return sum(1 for x in range(16) if sbox[x] ^ sbox[x ^ a] == b)


def lat_entry(sbox, a, b):
    parity = lambda v: bin(v).count("1") & 1
    return sum(1 for x in range(16) if parity(a & x) == parity(b & sbox[x])) - 8


def through_pbox(pbox, v):
    return sum(1 << pbox[i] for i in range(len(pbox)) if v >> i & 1)


def check_trail(net, kind, trail):
    """The trail recomputed from the S-box and the P-box alone: each round's active S-boxes are
    its nonzero nibbles, each entry the DDT count (LAT entry) of its values, the P-box carries
    each round's output to the next round's input and the last one's to the trail's output,
    and the trail's weight is -log2 of the product of count / 16 (|entry| / 8)."""
    diff = kind == "differential"
    value = lambda v: int(v, 16)
    rounds = trail["rounds"]
    weight = 0.0
    sign = 1
    for r, step in enumerate(rounds):
        x, y = value(step["in"]), value(step["out"])
        active = [j for j in range(net.width // 4) if x >> 4 * j & 15]
        assert [b["position"] for b in step["sboxes"]] == active
        assert active == [j for j in range(net.width // 4) if y >> 4 * j & 15]
        for b in step["sboxes"]:
            a, o = x >> 4 * b["position"] & 15, y >> 4 * b["position"] & 15
            assert (b["in"], b["out"]) == (a, o)
            if diff:
                assert b["count"] == ddt_entry(net.sbox, a, o) > 0
                weight -= math.log2(b["count"] / 16)
            else:
                assert b["lat"] == lat_entry(net.sbox, a, o) != 0
                weight -= math.log2(abs(b["lat"]) / 8)
                sign *= 1 if b["lat"] > 0 else -1
        following = value(rounds[r + 1]["in"]) if r + 1 < len(rounds) else value(
            trail["output_difference" if diff else "output_mask"])
        assert through_pbox(net.pbox, y) == following
    assert value(trail["input_difference" if diff else "input_mask"]) == value(rounds[0]["in"])
    if diff:
        assert trail["probability"] == pytest.approx(2.0 ** -weight, rel=1e-12)
    else:
        assert trail["correlation"] == pytest.approx(sign * 2.0 ** -weight, rel=1e-12)
    return weight


# The optimal weights S. Kim, D. Hong, J. Sung and S. Hong publish ("Accelerating the best trail
# search on AES-like ciphers", 2022), as the lesson cites them.
@pytest.mark.parametrize("name, kind, rounds, weight", [
    ("present80", "differential", 5, 20),
    ("gift64", "linear", 6, 10),
])
def test_published_optimal_weights(name, kind, rounds, weight):
    net = spn.network(name)
    r = search(kind, net, rounds=rounds)
    assert r["found"] and r["optimal"] and r["rounds"] == rounds
    assert r["weight"] == weight and r["lower_bound"] == weight
    assert r["lower_bound_strict"] is False
    assert check_trail(net, kind, r["trail"]) == pytest.approx(weight, abs=1e-9)


def test_a_limit_gives_a_bound_not_called_optimal():
    """On one thread the search is the same from run to run, and a limit of nodes stops it at
    the same place: the lightest characteristic found so far (weight 20, not proved) and the
    bound proved (14), as spnlab gives them; a tighter limit stops it before any is found."""
    net = spn.network("present80")
    r = spn.differential(net, rounds=5, threads=1, limit_nodes=10000)
    assert r["found"] and not r["optimal"]
    assert r["lower_bound"] == 14 < r["weight"] == 20
    assert without_work(r) == without_work(
        spnlab_json("differential", "--network", "present80", "--rounds", 5, "--threads", 1,
                    "--limit-nodes", 10000))
    stopped = spn.differential(net, rounds=5, threads=1, limit_nodes=100, table=True)
    last = stopped["rows"][-1]
    assert not last["found"] and not last["optimal"] and "trail" not in last
    assert last["lower_bound"] <= 20
    timed = spn.linear(spn.network("gift64"), rounds=12, limit_seconds=0.01)
    assert not timed["optimal"] and timed["lower_bound"] <= timed.get("weight", math.inf)


def test_the_search_releases_the_interpreter():
    """While a thread searches, another runs Python: with a switch interval too long to hand
    the interpreter over otherwise, the main thread runs before the search returns only if the
    search released it (a time limit keeps the search short)."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(100)
    try:
        calling = threading.Event()
        done = []
        worker = threading.Thread(target=lambda: (
            calling.set(), spn.linear(spn.network("gift64"), rounds=12, limit_seconds=0.05),
            done.append(True)))
        worker.start()
        calling.wait(timeout=30)
        ran_while_searching = not done
        worker.join(timeout=60)
    finally:
        sys.setswitchinterval(interval)
    assert done and ran_while_searching


@pytest.mark.parametrize("options, spnlab_args", [
    ({"rounds": 0}, ["--network", "heys", "--rounds", 0]),
    ({"rounds": 5}, ["--network", "heys", "--rounds", 5]),
    ({"rounds": 3, "cluster": True, "window": -1},
     ["--network", "heys", "--rounds", 3, "--cluster", "--window", -1]),
    ({"rounds": 3, "limit_seconds": "soon"},
     ["--network", "heys", "--rounds", 3, "--limit-seconds", "soon"]),
    ({"rounds": 3, "limit_seconds": 0}, ["--network", "heys", "--rounds", 3, "--limit-seconds", 0]),
    ({"rounds": 3, "limit_nodes": 0}, ["--network", "heys", "--rounds", 3, "--limit-nodes", 0]),
    ({"rounds": 3, "threads": 2000}, ["--network", "heys", "--rounds", 3, "--threads", 2000]),
])
def test_refusals_in_spnlabs_words(options, spnlab_args):
    """What spnlab refuses the module refuses with the same reason (spnlab names its option
    first)."""
    with pytest.raises(ValueError) as refused:
        spn.linear(spn.network("heys"), **options)
    reason = spnlab_refusal("linear", *spnlab_args).split(": ", 2)[2]
    assert str(refused.value).endswith(reason)


@pytest.mark.parametrize("call, words", [
    (lambda: spn.differential(spn.network("present80"), rounds=32),
     "32 is not a round count of present80: give 1 to 31"),
    (lambda: spn.differential(spn.network("present80", rounds=2), rounds=3),
     "the network present80 has 2 S-layers: give 1 to 2"),
    (lambda: spn.differential(spn.network("heys"), rounds=True), "True is not a round count"),
    (lambda: spn.differential(spn.network("heys"), rounds=2.0), "2.0 is not a round count"),
    (lambda: spn.linear(spn.network("heys"), rounds=2, limit_seconds=math.nan),
     "nan is not a time"),
    (lambda: spn.linear(spn.network("heys"), rounds=2, limit_nodes=1.5),
     "1.5 is not a number of nodes"),
    (lambda: spn.linear(spn.network("heys"), rounds=2, cluster=True, window="wide"),
     "wide is not a window"),
    (lambda: spn.linear(spn.network("heys"), rounds=2, input=1), "input="),
    (lambda: spn.linear(spn.network("heys"), rounds=2, top=5), "top= goes with the lists"),
    (lambda: spn.linear(spn.network("heys"), table=True), "table= goes with rounds="),
    (lambda: spn.differential(spn.network("heys"), limit_nodes=5),
     "limit_nodes= goes with rounds="),
])
def test_bad_arguments_raise(call, words):
    with pytest.raises(ValueError) as refused:
        call()
    assert words in str(refused.value)
