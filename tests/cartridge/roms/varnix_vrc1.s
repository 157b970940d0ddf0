; Varnix board test cartridge for the Konami VRC1 (mapper 75). It steps the
; three program windows and both 4 KB character windows through every bank
; (a character bank's fifth bit lives in $9000 bits 1 and 2, beside the
; nametable bit 0), and switches the nametables both ways.

.include "varnix_board_test.inc"

PRG_8K   = 16               ; 128 KB
CHR_1K   = 128              ; 128 KB in 4 KB banks
CONTROL  = $9000
HORIZONTAL = $01

        NES2_HEADER 75, 0, PRG_8K / 2, CHR_1K / 8, 0, 0, 0

.macro BOARD_HOME
.endmacro

.segment "ZEROPAGE"
control: .res 1             ; $9000 as written

.segment "RAMCODE"

windows_vrc1:
        WINDOW 0, $80, PRG_8K, 1, 0
        WINDOW 1, $A0, PRG_8K, 1, 0
        WINDOW 2, $C0, PRG_8K, 1, 0
        FIXED $E0, 1, PRG_8K - 1
        WINDOW 3, $00, CHR_1K / 4, 4, 0
        WINDOW 4, $10, CHR_1K / 4, 4, 0
WINDOWS_VRC1 = (* - windows_vrc1) / WIN_BYTES

register_low:  .byte <$8000, <$A000, <$C000, <$E000, <$F000
register_high: .byte >$8000, >$A000, >$C000, >$E000, >$F000
; The $9000 bit of each character register's bit 4.
high_bit:      .byte 0, 0, 0, $02, $04

passed_text:
        .byte "VRC1: every bank and nametable arrangement as wired", 0

        STORE_REGISTER_ROUTINE

set_bank:
        pha
        and #$0F
        jsr store_register
        pla
        cpx #3
        bcc @done
        and #$10
        beq @low
        lda control
        ora high_bit, x
        bne @control
@low:
        lda high_bit, x
        eor #$FF
        and control
@control:
        sta control
        sta CONTROL
@done:
        rts

main:
        lda #0
        sta control
        sta CONTROL
; Step 1: every bank in every window.
        inc step
        WALK windows_vrc1, WINDOWS_VRC1
; Step 2: $9000 bit 0 vertical and horizontal.
        inc step
        MARK_VERTICAL
        EXPECT_VERTICAL
        lda #HORIZONTAL
        sta CONTROL
        EXPECT_HORIZONTAL
        lda #0
        sta CONTROL
        EXPECT_VERTICAL
        jmp pass

        ROM_LAYOUT PRG_8K, CHR_1K
