#!/usr/bin/env python3
"""The Python module's calls on Heys' cipher beside the C++ benchmarks of the same work
(bench/bench_cryptanalysis.cpp): the best trails with their exact values or their means over
keys, and the differential attack on 5000 chosen pairs, each a dictionary of spnlab's JSON.
For each call, the time of the call from Python, that of the library doing the same work in
C++ (the study library's work and the results library's JSON), and that of the bare search or
attack; the ratios say what a call costs beyond the library's work.

Usage: bench/python_calls.py [BUILD_DIR]   (build/release by default)
       (and BUILD_DIR --call N: one call's time, in the process of its own)

Times are CPU times (the process's, and the benchmarks' cpu_time), so that a run on a shared
machine is not counted for the time others take from it. Each call and each benchmark runs in a
process of its own, so that none finds the memory another left, for about a second, in turns:
7 rounds of each; each figure is the median over the rounds (each round's the mean of many
calls), and a ratio the median of the rounds' ratios.
"""

import json
import pathlib
import statistics
import subprocess
import sys
import time
import timeit

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/release")
sys.path.insert(0, str(build / "python"))
import spn  # noqa: E402 (the build's module)

ROUNDS = 7

# The keys and pairs of bench_cryptanalysis.cpp.
HEYS = spn.network("heys")
KEYS = [0x0DD7, 0x661C, 0x2A02, 0x29CB, 0x21DA]
PLAIN = spn.chosen_plaintexts(HEYS, 0x0B00, 5000, 1)
CIPHER = spn.encipher(HEYS, PLAIN, keys=KEYS)

# A call, the C++ benchmark of the same work, and the bare one.
CALLS = [
    ("spn.differential(heys, keys=K)", lambda: spn.differential(HEYS, keys=KEYS),
     "bm_trails_json/0/1", "bm_best_trails/0"),
    ("spn.linear(heys, keys=K)", lambda: spn.linear(HEYS, keys=KEYS),
     "bm_trails_json/1/1", "bm_best_trails/1"),
    ("spn.differential(heys)", lambda: spn.differential(HEYS), "bm_trails_json/0/0",
     "bm_best_trails/0"),
    ("spn.linear(heys)", lambda: spn.linear(HEYS), "bm_trails_json/1/0", "bm_best_trails/1"),
    ("spn.differential_attack(heys, 5000 pairs)",
     lambda: spn.differential_attack(HEYS, PLAIN, CIPHER, 0x0B00, target=0x0606),
     "bm_attack_json", "bm_differential_attack"),
]


def python_seconds(index):
    """The mean CPU time of one call of CALLS[index], over about a second of calls, in a process
    of its own."""
    run = subprocess.run([sys.executable, __file__, str(build), "--call", str(index)],
                         capture_output=True, text=True, check=True)
    return float(run.stdout)


def one_call(index):
    call = CALLS[index][1]
    once = min(timeit.repeat(call, number=1, repeat=3, timer=time.process_time))
    number = max(1, int(1.0 / max(once, 1e-6)))
    print(timeit.timeit(call, number=number, timer=time.process_time) / number)


def cpp_seconds(name):
    """The mean CPU time of an iteration of the C++ benchmark named, in seconds."""
    run = subprocess.run(
        [str(build / "bench" / "cryptanalysis_bench"), f"--benchmark_filter=^{name}$",
         "--benchmark_min_time=1", "--benchmark_format=json"],
        capture_output=True, text=True, check=True)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    (b,) = json.loads(run.stdout)["benchmarks"]
    return b["cpu_time"] * scale[b["time_unit"]]


def main():
    rounds = []
    for _ in range(ROUNDS):
        rounds.append([(python_seconds(i), cpp_seconds(same), cpp_seconds(bare))
                       for i, (_, _, same, bare) in enumerate(CALLS)])
    median = statistics.median
    print(f"{'call':42} {'Python':>9} {'same work':>10} {'ratio':>6} {'bare':>9} {'ratio':>6}")
    for i, (label, _, same, bare) in enumerate(CALLS):
        py, cpp, alone = (median(r[i][k] for r in rounds) for k in range(3))
        print(f"{label:42} {py * 1e3:7.3f} ms {cpp * 1e3:7.3f} ms "
              f"{median(r[i][0] / r[i][1] for r in rounds):6.2f} {alone * 1e3:6.3f} ms "
              f"{median(r[i][0] / r[i][2] for r in rounds):6.2f}")
    print(f"(CPU times, medians of {ROUNDS} rounds; same work: "
          f"{', '.join(same for _, _, same, _ in CALLS)}; bare: "
          f"{', '.join(sorted({bare for _, _, _, bare in CALLS}))})")


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[2] == "--call":
        one_call(int(sys.argv[3]))
    else:
        main()
