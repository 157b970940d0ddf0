; Varnix board test cartridge for the Sunsoft-3 (mapper 67). It steps the
; 16 KB program bank and the four 2 KB character banks through every bank,
; checks that only addresses with A11 set reach the registers, switches the
; four nametable arrangements, and waits for the counter's interrupt: the
; 16-bit counter, written high byte then low at $C800, counts CPU cycles
; down while $D800 bit 4 enables it and requests as it wraps to $FFFF; none
; while it is disabled.

.include "varnix_board_test.inc"

PRG_8K   = 32               ; 256 KB in 16 KB banks
CHR_1K   = 256              ; 256 KB in 2 KB banks
SUN3_COUNTER = $C800
SUN3_ENABLE  = $D800        ; bit 4; a write acknowledges
SUN3_MIRROR  = $E800
SUN3_PRG     = $F800
COUNTER_ON   = $10
IRQ_CYCLES   = 2000

        NES2_HEADER 67, 0, PRG_8K / 2, CHR_1K / 8, 0, 0, 0

.macro BOARD_HOME
.endmacro

.segment "RAMCODE"

windows_sun3:
        WINDOW 4, $80, PRG_8K / 2, 2, 0
        FIXED $C0, 2, PRG_8K - 2
        WINDOW 0, $00, CHR_1K / 2, 2, 0
        WINDOW 1, $08, CHR_1K / 2, 2, 0
        WINDOW 2, $10, CHR_1K / 2, 2, 0
        WINDOW 3, $18, CHR_1K / 2, 2, 0
WINDOWS_SUN3 = (* - windows_sun3) / WIN_BYTES

register_low:  .byte 0, 0, 0, 0, 0
register_high: .byte $88, $98, $A8, $B8, >SUN3_PRG

passed_text:
        .byte "Sunsoft-3: every bank, nametable arrangement and the counter as wired", 0

        STORE_REGISTER_ROUTINE
set_bank = store_register

ack_sun3:
        lda #0
        sta SUN3_ENABLE
        pla
        rti

main:
; Step 1: every bank in every window.
        inc step
        WALK windows_sun3, WINDOWS_SUN3
; Step 2: with A11 clear nothing listens.
        inc step
        lda #5
        sta $8000
        sta $F000
        EXPECT_PAGE $00, 0
        EXPECT_PAGE $80, 0
; Step 3: vertical, horizontal, one screen on each kilobyte.
        inc step
        lda #0
        sta SUN3_MIRROR
        MARK_VERTICAL
        EXPECT_VERTICAL
        lda #1
        sta SUN3_MIRROR
        EXPECT_HORIZONTAL
        lda #2
        sta SUN3_MIRROR
        EXPECT_LOWER
        lda #3
        sta SUN3_MIRROR
        EXPECT_UPPER
; Step 4: the interrupt IRQ_CYCLES + 1 cycles after the enable, none while
; disabled.
        inc step
        lda #<ack_sun3
        sta irq_ack
        lda #>ack_sun3
        sta irq_ack + 1
        lda #0
        sta SUN3_ENABLE
        lda #>IRQ_CYCLES
        sta SUN3_COUNTER
        lda #<IRQ_CYCLES
        sta SUN3_COUNTER
        lda #COUNTER_ON
        sta SUN3_ENABLE
        EXPECT_IRQ IRQ_CYCLES + 1
        lda #0
        sta SUN3_COUNTER
        lda #100
        sta SUN3_COUNTER
        jsr expect_no_irq
        jmp pass

        ROM_LAYOUT PRG_8K, CHR_1K
