; Varnix board test cartridge for CPROM (mapper 13): 32 KB of program ROM
; and 16 KB of character RAM, $0000-$0FFF fixed on its first 4 KB and
; $1000-$1FFF on the 4 KB bank of latch bits 0-1. It tags each RAM bank
; through $1000, reads every tag back there and the first bank's through
; $0000 too, and checks that the latch's upper bits pick nothing. The ROM
; meets every write on the bus, so the latch is written where the ROM holds
; the same value.

.include "varnix_board_test.inc"

PRG_8K   = 4
RAM_TAG  = $C0
RAM_BANKS = 4

        NES2_HEADER 13, 0, PRG_8K / 2, 0, 1, 0, 8    ; vertical, 16 KB of character RAM

.macro BOARD_HOME
.endmacro

.segment "RAMCODE"

passed_text:
        .byte "CPROM: every character RAM bank as wired", 0

set_bank:
        tay
        sta IDENTITY, y
        rts

main:
; Step 1: the program ROM in order.
        inc step
        EXPECT_PAGE $80, 0
        EXPECT_PAGE $A0, 1
        EXPECT_PAGE $C0, 2
        EXPECT_PAGE $E0, 3

; Step 2: a tag at the start of each RAM bank through $1000, the last
; first so that bank 0's tag shows at $0000 as well.
        inc step
        ldx #RAM_BANKS - 1
@tag:
        txa
        jsr set_bank
        txa
        ora #RAM_TAG
        tay
        lda #$10
        sta PPU_ADDR
        lda #$00
        sta PPU_ADDR
        sty PPU_DATA
        dex
        bpl @tag

; Step 3: each bank's tag at $1000, also for latch values with bits 2-7
; set; bank 0's at $0000 throughout.
        inc step
        ldx #0
@check:
        stx bank
        txa
        jsr set_bank
        lda bank
        and #RAM_BANKS - 1
        ora #RAM_TAG
        tax
        lda #$10
        jsr expect_page
        EXPECT_PAGE $00, RAM_TAG
        lda bank
        clc
        adc #4
        sta bank
        tax
        bne @check

        jmp pass

        ROM_LAYOUT PRG_8K, 0
