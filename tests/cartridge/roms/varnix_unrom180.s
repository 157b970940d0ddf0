; Varnix board test cartridge for UNROM with a 74HC08 (mapper 180, Crazy
; Climber): the latch picks the 16 KB program bank at $C000, $8000 keeps the
; first. It steps $C000 through every bank with $8000 watched, writing the
; latch where the ROM holds the same value (the ROM meets every write).

.include "varnix_board_test.inc"

PRG_8K    = 16              ; 128 KB in 16 KB banks
PRG_BANKS = PRG_8K / 2

        NES2_HEADER 180, 0, PRG_8K / 2, 0, 0, 0, 7    ; horizontal, 8 KB of character RAM

; $C000 powers up on bank 0: the last bank to it.
.macro BOARD_HOME
        lda #PRG_BANKS - 1
        sta IDENTITY + PRG_BANKS - 1
.endmacro

.segment "RAMCODE"

windows_180:
        FIXED $80, 2, 0
        WINDOW 0, $C0, PRG_BANKS, 2, 0
WINDOWS_180 = (* - windows_180) / WIN_BYTES

passed_text:
        .byte "UNROM-180: every bank as wired", 0

set_bank:
        tay
        sta IDENTITY, y
        rts

main:
        inc step
        WALK windows_180, WINDOWS_180
        jmp pass

        ROM_LAYOUT PRG_8K, 0
