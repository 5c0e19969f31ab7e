"""The module's arrays against direct computations written here from the definitions: the
S-box's four tables, and every block of the three networks through ciphers written with NumPy
from their descriptions (README's for the tools' ciphers, Heys' tutorial for his). And the
library's long calls leave the interpreter free to run other threads."""

import sys
import threading

import numpy as np
import pytest

import spn

CONFIG = spn.seeded_config(2024)
HEYS = spn.network("heys")
HEYS_KEYS = spn.draw_network_keys(HEYS, 2024)
SBOXES = {
    "seeded": CONFIG["sbox"],
    "heys": HEYS.sbox,
    "present": [12, 5, 6, 11, 9, 0, 10, 13, 3, 14, 15, 8, 4, 7, 1, 2],
    "twice": [0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13],
}

X = np.arange(16)


def parity(v):
    v = np.asarray(v)
    return np.array([bin(int(u)).count("1") & 1 for u in v.flat]).reshape(v.shape)


def ddt(s):
    return np.array([[np.sum(s[X] ^ s[X ^ a] == b) for b in range(16)] for a in range(16)])


def lat(s):
    return np.array([[np.sum(parity(a & X) == parity(b & s[X])) - 8 for b in range(16)]
                     for a in range(16)])


def bct(s):
    inv = np.argsort(s)
    return np.array([[np.sum(inv[s[X] ^ b] ^ inv[s[X ^ a] ^ b] == a) for b in range(16)]
                     for a in range(16)])


def autocorrelation(s):
    return np.array([[np.sum(1 - 2 * parity(b & (s[X] ^ s[X ^ a]))) for b in range(16)]
                     for a in range(16)])


@pytest.mark.parametrize("name", SBOXES)
def test_sbox_tables(name):
    s = np.array(SBOXES[name])
    tables = [(spn.difference_table, ddt), (spn.linear_table, lat),
              (spn.autocorrelation_table, autocorrelation)]
    if name != "twice":
        tables.append((spn.boomerang_table, bct))
    for function, direct in tables:
        got = function(SBOXES[name])
        assert got.shape == (16, 16)
        assert (got == direct(s)).all(), function.__name__
    profile = spn.sbox(SBOXES[name])
    assert profile["ddt"] == ddt(s).tolist()
    assert profile["differential_uniformity"] == ddt(s)[1:].max()
    assert profile["linearity"] == np.abs(lat(s)[:, 1:]).max()


def substitute(sbox, x, nibbles):
    s = np.array(sbox)
    return sum(s[(x >> (4 * j)) & 0xF] << (4 * j) for j in range(nibbles))


def permute(pbox, x):
    return sum(((x >> i) & 1) << p for i, p in enumerate(pbox))


def tools_cipher(kind, x):
    """README: XOR K0, S, P, XOR K1, S, then XOR K0 (whitened) or P (final)."""
    k0, k1 = CONFIG["key"] >> 8, CONFIG["key"] & 0xFF
    s, p = CONFIG["sbox"], CONFIG["pbox"]
    y = substitute(s, permute(p, substitute(s, x ^ k0, 2)) ^ k1, 2)
    return y ^ k0 if kind == "whitened" else permute(p, y)


def heys_cipher(x):
    """Heys' tutorial: three rounds of key, S and P, a fourth of key and S, and a last key."""
    for k in HEYS_KEYS[:3]:
        x = permute(HEYS.pbox, substitute(HEYS.sbox, x ^ k, 4))
    return substitute(HEYS.sbox, x ^ HEYS_KEYS[3], 4) ^ HEYS_KEYS[4]


@pytest.mark.parametrize("name", ["whitened", "final", "heys"])
def test_every_block_through_each_network(name):
    if name == "heys":
        net, keys, x, direct = HEYS, {"keys": HEYS_KEYS}, np.arange(1 << 16), heys_cipher
    else:
        net = spn.cipher(name, CONFIG["sbox"], CONFIG["pbox"])
        keys, x = {"key": CONFIG["key"]}, np.arange(256)
        direct = lambda v: tools_cipher(name, v)
    y = spn.encipher(net, x, **keys)
    assert y.dtype == spn.block_dtype and y.shape == x.shape
    assert (y == direct(x)).all()
    assert (spn.decipher(net, y, **keys) == x).all()
    # Any shape and any integer type; one block as an int.
    square = x[:256].reshape(16, 16).astype(np.int32)
    assert (spn.encipher(net, square, **keys) == direct(square)).all()
    assert spn.encipher(net, int(x[77]), **keys) == direct(x[77])
    assert spn.encipher(net, [1, 2], **keys).tolist() == [direct(1), direct(2)]


def test_long_calls_release_the_interpreter():
    """While a thread is in the library, another runs Python: with a switch interval too long
    to hand the interpreter over otherwise, the main thread runs before the call returns only
    if the call released it."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(100)
    try:
        calling = threading.Event()
        done = []
        worker = threading.Thread(target=lambda: (calling.set(),
                                                  spn.avalanche(HEYS, all_keys=True),
                                                  done.append(True)))
        worker.start()
        calling.wait(timeout=30)
        ran_while_calling = not done
        worker.join(timeout=60)
    finally:
        sys.setswitchinterval(interval)
    assert done and ran_while_calling
