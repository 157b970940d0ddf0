; Varnix board test cartridge for Irem's 74HC161 board (mapper 78): latch
; bits 0-2 the 16 KB program bank at $8000 ($C000 keeps the last), bits 4-7
; the 8 KB character bank, bit 3 the nametables. Assembled with HOLY_DIVER
; defined it is the board of NES 2.0 submapper 3, whose bit 3 switches
; between horizontal and vertical; else submapper 1 (Cosmo Carrier), whose
; bit 3 picks the one screen. It steps both banks through every value and
; checks both nametable choices.

.include "varnix_board_test.inc"

PRG_8K    = 16              ; 128 KB in 16 KB banks
PRG_BANKS = PRG_8K / 2
CHR_1K    = 128             ; 128 KB in 8 KB banks
CHR_BANKS = CHR_1K / 8
NT_BIT    = $08

.ifdef HOLY_DIVER
        NES2_HEADER 78, 3, PRG_8K / 2, CHR_1K / 8, 0, 0, 0
.else
        NES2_HEADER 78, 1, PRG_8K / 2, CHR_1K / 8, 0, 0, 0
.endif

.macro BOARD_HOME
.endmacro

.segment "ZEROPAGE"
program:   .res 1
character: .res 1

.segment "RAMCODE"

windows_78:
        WINDOW 0, $80, PRG_BANKS, 2, 0
        FIXED $C0, 2, PRG_8K - 2
        WINDOW 1, $00, CHR_BANKS, 8, 0
WINDOWS_78 = (* - windows_78) / WIN_BYTES

passed_text:
        .byte "74HC161: every bank and nametable choice as wired", 0

; Register 0 the program bank, 1 the character bank; the other keeps its
; value, the nametable bit clear.
set_bank:
        cpx #0
        bne @character
        sta program
        jmp latch
@character:
        asl a
        asl a
        asl a
        asl a
        sta character
latch:
        lda program
        ora character
        tay
        sta IDENTITY, y
        rts

; The latch as it stands with bit 3 set.
latch_nt_bit:
        lda program
        ora character
        ora #NT_BIT
        tay
        sta IDENTITY, y
        rts

main:
        lda #0
        sta program
        sta character
        inc step
        WALK windows_78, WINDOWS_78

        inc step
.ifdef HOLY_DIVER
; Step 2: bit 3 set vertical, clear horizontal.
        jsr latch_nt_bit
        jsr write_nametable_tags
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        jsr latch
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE1, NT_PAGE1
.else
; Step 2: bit 3 clear the first kilobyte, set the second, on all four.
        jsr latch
        jsr write_nametable_tags
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE0, NT_PAGE0
        jsr latch_nt_bit
        jsr write_nametable_tags
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE1, NT_PAGE1
        jsr latch
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE0, NT_PAGE0
        jsr latch_nt_bit
        jsr expect_nametables
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE1, NT_PAGE1
.endif
        jmp pass

        ROM_LAYOUT PRG_8K, CHR_1K
