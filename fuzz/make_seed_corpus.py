#!/usr/bin/env python3
"""Writes small images (every supported board, with and without character
ROM, trainer and battery; iNES, NES 2.0 and archaic headers) into the folder
named on the command line, as the starting corpus of the cartridge fuzzer."""

import os
import sys


def image(prg_banks, chr_banks, flags6, flags7=0, ram_banks=0, pal=0, tail=bytes(6)):
    header = bytes([0x4E, 0x45, 0x53, 0x1A, prg_banks, chr_banks, flags6, flags7, ram_banks, pal]) + tail
    trainer = bytes([0xEE]) * 512 if flags6 & 0x04 else b""
    body = bytes(((i >> 10) ^ i) & 0xFF for i in range(prg_banks * 16384 + chr_banks * 8192))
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
        "fme7": image(8, 8, 0x52, 0x40),
        "fme7_chr_ram": image(2, 0, 0x50, 0x40),
        "namco163_battery": image(8, 16, 0x32, 0x10),
        # NES 2.0: byte 8 submapper 1, byte 10 8 KB of RAM, byte 12 PAL.
        "nes2_uxrom_no_conflicts": image(4, 0, 0x20, 0x08, 0x10, 0, bytes([0x07, 0, 0x01, 0, 0, 0])),
        "nes2_axrom_amrom": image(4, 0, 0x70, 0x08, 0x20),
        "nes2_fme7_battery": image(8, 8, 0x52, 0x48, 0, 0, bytes([0x70, 0, 0, 0, 0, 0])),
        "nes2_namco163": image(4, 4, 0x30, 0x18, 0, 0, bytes([0x07, 0, 0, 0, 0, 0])),
        # The Famicom library's small boards: mapper in bytes 6 and 7.
        **{f"mapper{m}_{name}": image(prg, chr_, ((m & 0x0F) << 4) | flags, m & 0xF0)
           for m, name, prg, chr_, flags in [
               (70, "bandai", 8, 16, 0x01), (71, "camerica", 8, 0, 0x00), (72, "jaleco_jf17", 8, 16, 0x01),
               (77, "irem_four_screen", 8, 4, 0x00), (79, "nina03", 4, 8, 0x01), (86, "jaleco_jf13", 8, 8, 0x00),
               (87, "jaleco_jf05", 2, 4, 0x01), (89, "sunsoft2_s3", 8, 16, 0x00), (92, "jaleco_jf19", 8, 16, 0x00),
               (93, "sunsoft2_s3r", 8, 0, 0x01), (97, "irem_tam_s1", 8, 1, 0x00), (140, "jaleco_jf11", 8, 16, 0x01),
               (152, "bandai_one_screen", 8, 16, 0x00), (184, "sunsoft1", 2, 4, 0x00), (185, "cnrom_diode", 2, 1, 0x00),
               (232, "quattro", 16, 0, 0x00), (18, "jaleco_ss88006", 8, 16, 0x02), (32, "irem_g101", 8, 16, 0x00),
               (33, "taito_tc0190", 8, 16, 0x00), (65, "irem_h3001", 8, 16, 0x00), (67, "sunsoft3", 8, 16, 0x00), (68, "sunsoft4", 8, 32, 0x00),
               (75, "konami_vrc1", 8, 16, 0x00), (80, "taito_x1_005", 8, 16, 0x02), (82, "taito_x1_017", 8, 16, 0x02),
               (207, "taito_x1_005_nametables", 8, 16, 0x00), (21, "konami_vrc4a_vrc4c", 8, 16, 0x02),
               (22, "konami_vrc2a", 8, 16, 0x00), (23, "konami_vrc4f_vrc4e", 8, 16, 0x00),
               (25, "konami_vrc4b_vrc4d", 8, 16, 0x02), (85, "konami_vrc7", 8, 16, 0x02),
               (24, "konami_vrc6a_battery", 8, 16, 0x02), (26, "konami_vrc6b", 16, 16, 0x00),
               (16, "bandai_fcg_24c02", 8, 16, 0x02),
               (159, "bandai_lz93d50_24c01", 8, 16, 0x02), (48, "taito_tc0690", 8, 16, 0x00),
               (64, "tengen_rambo1", 8, 16, 0x00)]},
        # NES 2.0 Bandai: 16/4 the FCG alone, 16/5 the LZ93D50 with a 24C02 (byte 10: 256 bytes of battery RAM).
        "nes2_bandai_fcg": image(8, 16, 0x00, 0x18, 0x40),
        "nes2_bandai_lz93d50_24c02": image(8, 16, 0x02, 0x18, 0x50, 0, bytes([0x20, 0, 0, 0, 0, 0])),
        # NES 2.0 submappers: 185/4 (bits 0-1 clear enable), Fire Hawk, Aladdin.
        "nes2_cnrom_diode_sub4": image(2, 1, 0x90, 0xB8, 0x40),
        "nes2_camerica_fire_hawk": image(8, 0, 0x70, 0x48, 0x10),
        "nes2_quattro_aladdin": image(16, 0, 0x80, 0xE8, 0x10),
        "nes2_irem_g101_major_league": image(8, 16, 0x00, 0x28, 0x10),
        # NES 2.0 VRC2/VRC4 wirings: 21/2 VRC4c, 23/3 VRC2b, 25/2 VRC4d.
        "nes2_konami_vrc4c": image(8, 16, 0x50, 0x18, 0x20),
        "nes2_konami_vrc2b": image(8, 16, 0x70, 0x18, 0x30),
        "nes2_konami_vrc4d": image(8, 16, 0x92, 0x18, 0x20, tail=bytes([0x07, 0, 0, 0, 0, 0])),
        # NES 2.0 VRC7: 85/2 VRC7a with 8 KB of battery RAM and 8 KB of character RAM, 85/1 VRC7b.
        "nes2_konami_vrc7a": image(8, 0, 0x52, 0x58, 0x20, tail=bytes([0x70, 0x07, 0, 0, 0, 0])),
        "nes2_konami_vrc7b": image(8, 16, 0x50, 0x58, 0x10, tail=bytes([0x07, 0, 0, 0, 0, 0])),
        # NES 2.0 VRC6b with 8 KB of battery RAM (byte 10), and with none.
        "nes2_konami_vrc6b_battery": image(8, 16, 0xA2, 0x18, 0, 0, bytes([0x70, 0, 0, 0, 0, 0])),
        "nes2_konami_vrc6a_no_ram": image(4, 8, 0x80, 0x18),
        # NES 2.0 MMC5 with 32 KB of battery RAM and 8 KB more without it (byte 10).
        "nes2_mmc5_ram": image(2, 2, 0x52, 0x08, 0, 0, bytes([0x97, 0, 0, 0, 0, 0])),
        "archaic_mmc1": image(2, 1, 0x10, ord("D"), ord("i"), ord("s"), b"kDude!"),
        # NES 2.0 byte 10 32 KB of program RAM, byte 11 8 KB of character RAM: SXROM.
        "nes2_mmc1_sxrom": image(32, 0, 0x10, 0x08, 0, 0, bytes([0x09, 0x07, 0, 0, 0, 0])),
        "mmc2": image(8, 8, 0x90),
        "mmc4_battery": image(8, 8, 0xA2),
        "nes2_action53_chr_ram_32k": image(16, 0, 0xC0, 0x18, 0, 0, bytes([0, 0x09, 0, 0, 0, 0])),
        "irem_cosmo_carrier": image(8, 8, 0xE0, 0x40),
        "irem_holy_diver_four_screen": image(8, 8, 0xE8, 0x40),
        "nes2_irem_holy_diver": image(8, 0, 0xE0, 0x48, 0x30, 0, bytes([0, 0x09, 0, 0, 0, 0])),
        "unrom180": image(8, 0, 0x40, 0xB0),
        "namco175_battery": image(8, 16, 0x22, 0xD0),
        "namco340": image(8, 16, 0x20, 0xD0),
        "nes2_namco175": image(8, 16, 0x20, 0xD8, 0x10, 0, bytes([0x07, 0, 0, 0, 0, 0])),
        "nes2_namco340": image(8, 16, 0x21, 0xD8, 0x20),
        # The Namco 108 family, the MMC3's boards and CPROM.
        "namco108_dxrom": image(8, 8, 0xE1, 0xC0),
        "namco108_dxrom_four_screen": image(4, 4, 0xE8, 0xC0),
        "namcot3446": image(8, 16, 0xC0, 0x40),
        "namcot3443": image(8, 16, 0x81, 0x50),
        "namcot3425": image(8, 4, 0xF0, 0x50),
        "namcot3453": image(8, 16, 0xA0, 0x90),
        "txsrom_battery": image(8, 16, 0x62, 0x70),
        "tqrom": image(8, 8, 0x70, 0x70),
        "nes_qj": image(16, 32, 0xF0, 0x20),
        "cprom": image(2, 0, 0xD1),
        # NES 2.0 of each: byte 10 8 KB of program RAM where the board has some.
        "nes2_namco108_dxrom": image(8, 8, 0xE0, 0xC8, 0, 0, bytes([0x07, 0, 0, 0, 0, 0])),
        "nes2_namcot3425": image(8, 4, 0xF0, 0x58),
        "nes2_namcot3453": image(8, 16, 0xA0, 0x98),
        "nes2_txsrom": image(8, 8, 0x60, 0x78),
        "nes2_tqrom": image(8, 8, 0x70, 0x78, 0, 0, bytes([0x07, 0x07, 0, 0, 0, 0])),
        "nes2_nes_qj": image(16, 32, 0xF0, 0x28),
        "nes2_cprom": image(2, 0, 0xD0, 0x08, 0, 0, bytes([0, 0x09, 0, 0, 0, 0])),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name + ".nes"), "wb") as file:
            file.write(data)


if __name__ == "__main__":
    main()
