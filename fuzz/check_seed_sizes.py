#!/usr/bin/env python3
"""Checks that every seed of both fuzzers fits the -max_len their commands in
fuzz/CMakeLists.txt give, so that libFuzzer reads every board's seed whole.
Usage: check_seed_sizes.py VARNIX (the program that saves the state seeds)"""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def documented_max_len(fuzzer):
    with open(os.path.join(HERE, "CMakeLists.txt")) as file:
        for line in file:
            found = re.search(fuzzer + r"\s.*-max_len=(\d+)", line)
            if found:
                return int(found.group(1))
    sys.exit(f"no -max_len for {fuzzer} in fuzz/CMakeLists.txt")


def too_long(folder, limit):
    return [(name, os.path.getsize(os.path.join(folder, name)))
            for name in sorted(os.listdir(folder)) if os.path.getsize(os.path.join(folder, name)) > limit]


def main():
    varnix = sys.argv[1]
    failed = False
    with tempfile.TemporaryDirectory() as scratch:
        cartridges = os.path.join(scratch, "cartridges")
        states = os.path.join(scratch, "states")
        subprocess.run(["bash", os.path.join(HERE, "make_state_seeds.sh"), varnix, cartridges, states],
                       check=True, stdout=subprocess.DEVNULL)
        for fuzzer, folder in (("varnix_cartridge_fuzzer", cartridges), ("varnix_state_fuzzer", states)):
            limit = documented_max_len(fuzzer)
            count = len(os.listdir(folder))
            print(f"{fuzzer}: {count} seeds, -max_len={limit}")
            if count == 0:
                print("FAIL: no seeds")
                failed = True
            for name, size in too_long(folder, limit):
                print(f"FAIL: {name} holds {size} bytes, more than {limit}")
                failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
