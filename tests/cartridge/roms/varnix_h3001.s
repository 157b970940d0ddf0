; Varnix board test cartridge for the Irem H3001 (mapper 65). It steps the
; three program windows and the eight 1 KB character windows through every
; bank, switches the nametables with $9001 bit 7, and waits for the
; counter's interrupt: reloaded from its latch by $9004, enabled by $9003
; bit 7, it counts CPU cycles down and requests at zero; none while it is
; disabled.

.include "varnix_board_test.inc"

PRG_8K   = 32               ; 256 KB
CHR_1K   = 256              ; 256 KB
H3001_MIRROR = $9001
H3001_ENABLE = $9003        ; bit 7; a write acknowledges
H3001_RELOAD = $9004
H3001_LATCH_HIGH = $9005
H3001_LATCH_LOW  = $9006
HORIZONTAL = $80
COUNTER_ON = $80
IRQ_CYCLES = 2000

        NES2_HEADER 65, 0, PRG_8K / 2, CHR_1K / 8, 0, 0, 0

.macro BOARD_HOME
.endmacro

.segment "RAMCODE"

windows_h3001:
        WINDOW 0, $80, PRG_8K, 1, 0
        WINDOW 1, $A0, PRG_8K, 1, 0
        WINDOW 2, $C0, PRG_8K, 1, 0
        FIXED $E0, 1, PRG_8K - 1
        WINDOW 3, $00, CHR_1K, 1, 0
        WINDOW 4, $04, CHR_1K, 1, 0
        WINDOW 5, $08, CHR_1K, 1, 0
        WINDOW 6, $0C, CHR_1K, 1, 0
        WINDOW 7, $10, CHR_1K, 1, 0
        WINDOW 8, $14, CHR_1K, 1, 0
        WINDOW 9, $18, CHR_1K, 1, 0
        WINDOW 10, $1C, CHR_1K, 1, 0
WINDOWS_H3001 = (* - windows_h3001) / WIN_BYTES

register_low:  .byte <$8000, <$A000, <$C000, 0, 1, 2, 3, 4, 5, 6, 7
register_high: .byte >$8000, >$A000, >$C000, $B0, $B0, $B0, $B0, $B0, $B0, $B0, $B0

passed_text:
        .byte "H3001: every bank, nametable arrangement and the counter as wired", 0

        STORE_REGISTER_ROUTINE
set_bank = store_register

ack_h3001:
        lda #0
        sta H3001_ENABLE
        pla
        rti

main:
; Step 1: every bank in every window.
        inc step
        WALK windows_h3001, WINDOWS_H3001
; Step 2: the nametables.
        inc step
        lda #0
        sta H3001_MIRROR
        MARK_VERTICAL
        EXPECT_VERTICAL
        lda #HORIZONTAL
        sta H3001_MIRROR
        EXPECT_HORIZONTAL
; Step 3: the interrupt IRQ_CYCLES cycles after the enable, none while
; disabled.
        inc step
        lda #<ack_h3001
        sta irq_ack
        lda #>ack_h3001
        sta irq_ack + 1
        lda #>IRQ_CYCLES
        sta H3001_LATCH_HIGH
        lda #<IRQ_CYCLES
        sta H3001_LATCH_LOW
        sta H3001_RELOAD
        lda #COUNTER_ON
        sta H3001_ENABLE
        EXPECT_IRQ IRQ_CYCLES
        lda #0
        sta H3001_ENABLE
        sta H3001_LATCH_HIGH
        lda #100
        sta H3001_LATCH_LOW
        sta H3001_RELOAD
        jsr expect_no_irq
        jmp pass

        ROM_LAYOUT PRG_8K, CHR_1K
