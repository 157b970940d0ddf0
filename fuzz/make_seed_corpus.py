#!/usr/bin/env python3
"""Writes small images (every supported board, with and without character
ROM, trainer and battery; iNES, NES 2.0 and archaic headers) into the folder
named on the command line, as the starting corpus of the cartridge fuzzer."""

import os
import sys


def image(prg_banks, chr_banks, flags6, flags7=0, ram_banks=0, pal=0, tail=bytes(6)):
    header = bytes([0x4E, 0x45, 0x53, 0x1A, prg_banks, chr_banks, flags6, flags7, ram_banks, pal]) + tail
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
        "mmc5": image(2, 2, 0x52),
        "mmc5_chr_ram": image(2, 0, 0x50),
        "uxrom": image(8, 0, 0x21),
        "cnrom": image(2, 4, 0x30),
        "axrom": image(8, 0, 0x70),
        "color_dreams": image(8, 16, 0xB1),
        "bnrom": image(8, 0, 0x21, 0x20),
        "gxrom": image(8, 4, 0x21, 0x40),
        # NES 2.0: byte 8 submapper 1, byte 10 8 KB of RAM, byte 12 PAL.
        "nes2_uxrom_no_conflicts": image(4, 0, 0x20, 0x08, 0x10, 0, bytes([0x07, 0, 0x01, 0, 0, 0])),
        "nes2_axrom_amrom": image(4, 0, 0x70, 0x08, 0x20),
        # NES 2.0 MMC5 with 32 KB of battery RAM and 8 KB more without it (byte 10).
        "nes2_mmc5_ram": image(2, 2, 0x52, 0x08, 0, 0, bytes([0x97, 0, 0, 0, 0, 0])),
        "archaic_mmc1": image(2, 1, 0x10, ord("D"), ord("i"), ord("s"), b"kDude!"),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name + ".nes"), "wb") as file:
            file.write(data)


if __name__ == "__main__":
    main()
