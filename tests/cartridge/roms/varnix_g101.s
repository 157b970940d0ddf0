; Varnix board test cartridge for the Irem G-101 (mapper 32). It steps both
; program registers and the eight 1 KB character registers through every
; bank, the first program register in both layouts of $9000 bit 1, and
; switches the nametables with $9000 bit 0. Assembled with MAJOR_LEAGUE
; defined it is the board of NES 2.0 submapper 1, whose nametables are one
; screen and whose layout stays the plain one.

.include "varnix_board_test.inc"

PRG_8K   = 32               ; 256 KB
CHR_1K   = 256              ; 256 KB
CONTROL  = $9000
HORIZONTAL = $01
SWAPPED    = $02

.ifdef MAJOR_LEAGUE
        NES2_HEADER 32, 1, PRG_8K / 2, CHR_1K / 8, 0, 0, 0
.else
        NES2_HEADER 32, 0, PRG_8K / 2, CHR_1K / 8, 0, 0, 0
.endif

.macro BOARD_HOME
.endmacro

.segment "RAMCODE"

.macro G101_CHR
        WINDOW 2, $00, CHR_1K, 1, 0
        WINDOW 3, $04, CHR_1K, 1, 0
        WINDOW 4, $08, CHR_1K, 1, 0
        WINDOW 5, $0C, CHR_1K, 1, 0
        WINDOW 6, $10, CHR_1K, 1, 0
        WINDOW 7, $14, CHR_1K, 1, 0
        WINDOW 8, $18, CHR_1K, 1, 0
        WINDOW 9, $1C, CHR_1K, 1, 0
.endmacro
plain_windows:
        WINDOW 0, $80, PRG_8K, 1, 0
        WINDOW 1, $A0, PRG_8K, 1, 0
        FIXED $C0, 1, PRG_8K - 2
        FIXED $E0, 1, PRG_8K - 1
        G101_CHR
PLAIN_WINDOWS = (* - plain_windows) / WIN_BYTES
swapped_windows:
.ifdef MAJOR_LEAGUE
        WINDOW 0, $80, PRG_8K, 1, 0
        FIXED $C0, 1, PRG_8K - 2
.else
        FIXED $80, 1, PRG_8K - 2
        WINDOW 0, $C0, PRG_8K, 1, 0
.endif
        WINDOW 1, $A0, PRG_8K, 1, 0
        FIXED $E0, 1, PRG_8K - 1
SWAPPED_WINDOWS = (* - swapped_windows) / WIN_BYTES

register_low:  .byte <$8000, <$A000, $00, $01, $02, $03, $04, $05, $06, $07
register_high: .byte >$8000, >$A000, $B0, $B0, $B0, $B0, $B0, $B0, $B0, $B0

passed_text:
        .byte "G-101: every bank, layout and nametable arrangement as wired", 0

        STORE_REGISTER_ROUTINE
set_bank = store_register

main:
        lda #0
        sta CONTROL
; Step 1: every bank in the plain layout, then the first register's in the
; swapped one.
        inc step
        WALK plain_windows, PLAIN_WINDOWS
        lda #SWAPPED
        sta CONTROL
        WALK swapped_windows, SWAPPED_WINDOWS
; Step 2: the nametables.
        inc step
.ifdef MAJOR_LEAGUE
        lda #0
        sta CONTROL
        jsr write_nametable_tags
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE1, NT_PAGE0
        EXPECT_LOWER
        lda #HORIZONTAL
        sta CONTROL
        EXPECT_LOWER
.else
        lda #0
        sta CONTROL
        MARK_VERTICAL
        EXPECT_VERTICAL
        lda #HORIZONTAL
        sta CONTROL
        EXPECT_HORIZONTAL
.endif
        jmp pass

        ROM_LAYOUT PRG_8K, CHR_1K
