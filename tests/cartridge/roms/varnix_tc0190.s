; Varnix board test cartridge for the Taito TC0190 (mapper 33). It steps
; both program registers, the two 2 KB and the four 1 KB character registers
; through every bank, checks that the chip decodes only A15-A13 and A1-A0,
; and switches the nametables with $8000 bit 6.

.include "varnix_board_test.inc"

PRG_8K   = 64               ; 512 KB
CHR_1K   = 256              ; 256 KB
HORIZONTAL = $40

        NES2_HEADER 33, 0, PRG_8K / 2, CHR_1K / 8, 0, 0, 0

.macro BOARD_HOME
.endmacro

.segment "RAMCODE"

windows_190:
        WINDOW 0, $80, PRG_8K, 1, 0
        WINDOW 1, $A0, PRG_8K, 1, 0
        FIXED $C0, 1, PRG_8K - 2
        FIXED $E0, 1, PRG_8K - 1
        WINDOW 2, $00, CHR_1K / 2, 2, 0
        WINDOW 3, $08, CHR_1K / 2, 2, 0
        WINDOW 4, $10, CHR_1K, 1, 0
        WINDOW 5, $14, CHR_1K, 1, 0
        WINDOW 6, $18, CHR_1K, 1, 0
        WINDOW 7, $1C, CHR_1K, 1, 0
WINDOWS_190 = (* - windows_190) / WIN_BYTES

register_low:  .byte $00, $01, $02, $03, $00, $01, $02, $03
register_high: .byte $80, $80, $80, $80, $A0, $A0, $A0, $A0

passed_text:
        .byte "TC0190: every bank and nametable arrangement as wired", 0

        STORE_REGISTER_ROUTINE
set_bank = store_register

main:
; Step 1: every bank in every window.
        inc step
        WALK windows_190, WINDOWS_190
; Step 2: $9FFD is $8001 and $BFFE is $A002 (A2-A12 not decoded);
; $C000-$FFFF reach nothing.
        inc step
        lda #5
        sta $9FFD
        EXPECT_PAGE $A0, 5
        lda #7
        sta $BFFE
        EXPECT_PAGE $18, 7
        lda #9
        sta $C000
        sta $E001
        EXPECT_PAGE $80, 0
        EXPECT_PAGE $A0, 5
; Step 3: the nametables.
        inc step
        lda #0
        sta $8000
        MARK_VERTICAL
        EXPECT_VERTICAL
        lda #HORIZONTAL
        sta $8000
        EXPECT_HORIZONTAL
        EXPECT_PAGE $80, 0
        jmp pass

        ROM_LAYOUT PRG_8K, CHR_1K
