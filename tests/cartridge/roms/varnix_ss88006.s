; Varnix board test cartridge for the Jaleco SS88006 (mapper 18). It steps
; the three program windows and the eight 1 KB character windows through
; every bank, each register written a nibble at a time, switches the four
; nametable arrangements, and waits for the counter's interrupt at its full
; 16 bits and narrowed to 12 and 8 (the counter counts CPU cycles down and
; requests as its low bits wrap); none while it is disabled. It reports at
; $6000 as well.

WRAM_PROTOCOL = 1
.include "varnix_board_test.inc"

PRG_8K   = 32               ; 256 KB
CHR_1K   = 256              ; 256 KB
SS_RELOAD  = $E000          ; four nibbles, lowest first
SS_RESTART = $F000          ; the reload into the counter; acknowledges
SS_CONTROL = $F001          ; bit 0 enable, bits 1-3 12, 8, 4 bits; acknowledges
SS_MIRROR  = $F002
IRQ_ON     = $01
WIDTH_12   = $02
WIDTH_8    = $04
IRQ_CYCLES = 2000

        NES2_HEADER 18, 0, PRG_8K / 2, CHR_1K / 8, 0, 7, 0

.macro BOARD_HOME
.endmacro

.segment "RAMCODE"

windows_ss88:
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
WINDOWS_SS88 = (* - windows_ss88) / WIN_BYTES

; The low nibble's address of each register; the high nibble's is one on.
register_low:  .byte $00, $02, $00, $00, $02, $00, $02, $00, $02, $00, $02
register_high: .byte $80, $80, $90, $A0, $A0, $B0, $B0, $C0, $C0, $D0, $D0

passed_text:
        .byte "SS88006: every bank, nametable arrangement and the counter as wired", 0

set_bank:
        ldy register_low, x
        sty pointer
        ldy register_high, x
        sty pointer + 1
        ldy #0
        sta (pointer), y
        lsr a
        lsr a
        lsr a
        lsr a
        iny
        sta (pointer), y
        rts

ack_ss88:
        lda #0
        sta SS_CONTROL
        pla
        rti

; The reload value <- the 16 bits after the jsr.
set_reload:
        jsr inline_pointer
        ldy #0
        lda (pointer), y
        sta SS_RELOAD
        lsr a
        lsr a
        lsr a
        lsr a
        sta SS_RELOAD + 1
        iny
        lda (pointer), y
        sta SS_RELOAD + 2
        lsr a
        lsr a
        lsr a
        lsr a
        sta SS_RELOAD + 3
        sta SS_RESTART
        pla
        clc
        adc #2
        tax
        pla
        adc #0
        pha
        txa
        pha
        rts

main:
        jsr wram_start
; Step 1: every bank in every window.
        inc step
        WALK windows_ss88, WINDOWS_SS88
; Step 2: horizontal, vertical, one screen on each kilobyte.
        inc step
        lda #1
        sta SS_MIRROR
        MARK_VERTICAL
        EXPECT_VERTICAL
        lda #0
        sta SS_MIRROR
        EXPECT_HORIZONTAL
        lda #2
        sta SS_MIRROR
        EXPECT_LOWER
        lda #3
        sta SS_MIRROR
        EXPECT_UPPER
; Step 3: the interrupt IRQ_CYCLES + 1 cycles after the enable at 16 bits,
; at 12 bits of $F7D0 and at 8 of $FFC8 (the upper bits stand still); none
; while disabled.
        inc step
        lda #<ack_ss88
        sta irq_ack
        lda #>ack_ss88
        sta irq_ack + 1
        jsr set_reload
        .word IRQ_CYCLES
        lda #IRQ_ON
        sta SS_CONTROL
        EXPECT_IRQ IRQ_CYCLES + 1
        jsr set_reload
        .word $F000 | IRQ_CYCLES
        lda #IRQ_ON | WIDTH_12
        sta SS_CONTROL
        EXPECT_IRQ IRQ_CYCLES + 1
        jsr set_reload
        .word $FF00 | 200
        lda #IRQ_ON | WIDTH_8
        sta SS_CONTROL
        EXPECT_IRQ 201
        jsr set_reload
        .word 100
        jsr expect_no_irq
        jmp pass

        ROM_LAYOUT PRG_8K, CHR_1K
