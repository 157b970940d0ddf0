#!/usr/bin/env python3
"""Writes small iNES images (mappers 0, 1 and 4, with and without character
ROM, trainer and battery) into the folder named on the command line, as the
starting corpus of the cartridge fuzzer."""

import os
import sys


def image(prg_banks, chr_banks, flags6, flags7=0, ram_banks=0, pal=0):
    header = bytes([0x4E, 0x45, 0x53, 0x1A, prg_banks, chr_banks, flags6, flags7, ram_banks, pal]) + bytes(6)
    trainer = bytes([0xEE]) * 512 if flags6 & 0x04 else b""
    body = bytes((i >> 10) ^ (i & 0xFF) for i in range(prg_banks * 16384 + chr_banks * 8192))
    return header + trainer + body


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "nrom16": image(1, 1, 0x00),
        "nrom32_vertical": image(2, 1, 0x01),
        "nrom_chr_ram_battery": image(1, 0, 0x02, ram_banks=2),
        "nrom_trainer": image(1, 1, 0x04),
        "nrom_four_screen_pal": image(1, 1, 0x08, pal=1),
        "mmc1": image(2, 1, 0x10),
        "mmc1_chr_ram": image(2, 0, 0x12),
        "mmc3": image(2, 1, 0x40),
        "mmc3_chr_ram": image(1, 0, 0x42),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name + ".nes"), "wb") as file:
            file.write(data)


if __name__ == "__main__":
    main()
