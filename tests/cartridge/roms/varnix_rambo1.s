; Varnix board test cartridge for the Tengen RAMBO-1 (mapper 64). Every
; byte of each ROM bank holds its bank number. It steps the program banks
; through R6, R7 and RF in both layouts, every character bank through every
; register in the 2 KB and the 1 KB mode with the halves plain and swapped,
; the nametables of $A000, and the counter both ways: CPU cycles (latch
; 100: $C001's reload loads 101, a clock every fourth cycle, 408 cycles to
; the request) and lines (latch 20: the pre-render line's clock loads 21,
; line 20 requests). The NES 2.0 header gives 8 KB of program RAM for the
; $6000 protocol.
;
; Build: ca65 -I demo varnix_rambo1.s && ld65 -C varnix_p128k_c64k.cfg -o varnix_rambo1.nes varnix_rambo1.o

.include "varnix_cartridge.inc"

RESULT    = $6000
SIGNATURE = $6001
TEXT      = $6004

LAST_BANK    = 15
CHR_BANKS_1K = 64

RAMBO_SELECT = $8000
RAMBO_DATA   = $8001

; 128 KB of program ROM, 64 KB of character ROM, mapper 64 ($40); NES 2.0
; with 8 KB of program RAM (byte 10: 64 << 7 bytes).
.segment "HEADER"
        .byte "NES", $1A, 8, 8, $00, $48
        .byte 0, 0, $07, 0, 0, 0, 0, 0

.segment "TAG"
        .byte LAST_BANK

.include "varnix_board_check.inc"

.segment "RODATA"
; For each character entry: the bank select (mode bits and register), the
; high byte of the window's PPU address, and what it shows of bank X: 0 the
; bank, 1 the even bank of a 2 KB pair, 2 the odd one.
chr_select:
        .byte $00, $00, $01, $01, $02, $03, $04, $05
        .byte $20, $28, $21, $29
        .byte $80, $80, $81, $81, $82, $85
        .byte $A0, $A8, $A1, $A9
chr_window:
        .byte $00, $04, $08, $0C, $10, $14, $18, $1C
        .byte $00, $04, $08, $0C
        .byte $10, $14, $18, $1C, $00, $0C
        .byte $10, $14, $18, $1C
chr_half:
        .byte 1, 2, 1, 2, 0, 0, 0, 0
        .byte 0, 0, 0, 0
        .byte 1, 2, 1, 2, 0, 0
        .byte 0, 0, 0, 0
CHR_ENTRIES = chr_window - chr_select

passed_text:
        .byte "RAMBO-1: every bank as wired, both counters", 0
step_texts:
        .addr prg_text, chr_text, mirror_text, cycle_text, line_text, ack_text
prg_text:    .byte "program bank wrong", 0
chr_text:    .byte "character bank wrong", 0
mirror_text: .byte "nametables not as $A000 says", 0
cycle_text:  .byte "the cycle counter's request not after 408 cycles", 0
line_text:   .byte "the line counter's request not on line 20", 0
ack_text:    .byte "a request after $E000", 0

.segment "CODE"

reset:
        RESET_START
        NO_FRAME_INTERRUPT
        REPORT_START
        WAIT_FIRST_VBLANK
        WAIT_VBLANK

; Step 1: R6 = X, R7 = X + 1, RF = X + 2 at $8000/$A000/$C000, then at
; $A000/$C000/$8000 with bit 6; $E000 stays.
        inc step
        ldx #0
@prg:
        lda #6
        sta RAMBO_SELECT
        stx RAMBO_DATA
        lda #7
        sta RAMBO_SELECT
        inx
        stx RAMBO_DATA
        lda #15
        sta RAMBO_SELECT
        inx
        stx RAMBO_DATA
        cpx $C000
        bne fail_jump
        dex
        cpx $A000
        bne fail_jump
        dex
        cpx $8000
        bne fail_jump
        lda #$4F
        sta RAMBO_SELECT
        cpx $A000
        bne fail_jump
        inx
        cpx $C000
        bne fail_jump
        inx
        cpx $8000
        bne fail_jump
        dex
        dex
        lda $E000
        cmp #LAST_BANK
        bne fail_jump
        inx
        cpx #LAST_BANK - 1
        bne @prg
        jmp characters

fail_jump:
        jmp fail

; Step 2: every character bank through every entry of the table.
characters:
        inc step
        lda #0
        sta bank
@bank:
        ldy #0
@entry:
        sty entry
        lda bank
        ldx chr_half, y
        beq @whole
        and #$FE
        dex
        beq @whole
        ora #$01
@whole:
        sta expect
        lda chr_select, y
        sta RAMBO_SELECT
        lda bank
        sta RAMBO_DATA
        lda chr_window, y
        jsr read_ppu
        cmp expect
        bne fail_chr
        ldy entry
        iny
        cpy #CHR_ENTRIES
        bne @entry
        inc bank
        lda bank
        cmp #CHR_BANKS_1K
        bne @bank

        jmp nametables

fail_chr:
        jmp fail

; Step 3: $A000 bit 0 clear vertical, set horizontal.
nametables:
        inc step
        lda #$00
        sta $A000
        ldx #$11
        ldy #$22
        jsr nametable_pattern
        cmp #%1010
        bne fail_chr
        lda #$01
        sta $A000
        ldx #$33
        ldy #$44
        jsr nametable_pattern
        cmp #%1100
        bne fail_chr

; Step 4: counting cycles, latch 100: 102 clocks of four cycles.
        inc step
        lda #0
        sta irqs
        lda #100
        sta $C000
        lda #1
        sta $C001
        sta $E001
        cli
        jsr wait_irq
        beq fail_chr
        lda count
        sta $6100
        lda count + 1
        sta $6101
        bne fail_chr
        lda count
        cmp #CYCLE_PASSES_LOW
        bcc fail_chr
        cmp #CYCLE_PASSES_HIGH
        bcs fail_chr
        jmp lines

fail_near:
        jmp fail

; Step 5: counting lines, latch 20 reloaded while the picture is off.
lines:
        inc step
        WAIT_FIRST_VBLANK   ; from the start of a vertical blank, not a flag set long ago
        lda #0
        sta irqs
        lda #20
        sta $C000
        lda #0
        sta $C001
        sta $E001
        lda #$08            ; sprites from $1000: a rise of A12 a line
        sta PPU_CTRL
        lda #$18
        sta PPU_MASK
        jsr wait_irq
        beq fail_near
        lda count
        sta $6102
        lda count + 1
        sta $6103
        cmp #1
        bne fail_near
        lda count
        cmp #LINE_PASSES_LOW
        bcc fail_near
        cmp #LINE_PASSES_HIGH
        bcs fail_near

; Step 6: $E000 acknowledged and disabled: no request for a frame and more.
        inc step
        lda #0
        sta irqs
        jsr wait_irq
        bne fail_near
        sei
        lda #0
        sta PPU_MASK
        jmp pass

; 408 cycles at 13 a pass, less the arming's.
CYCLE_PASSES_LOW = 28
CYCLE_PASSES_HIGH = 33
; Line 20's sprite fetches: one line (8.7 passes) after the TC0690's line 19.
LINE_PASSES_LOW = 101
LINE_PASSES_HIGH = 110

irq:
        pha
        inc irqs
        sta $E000
        pla
        rti

nmi:
        rti

.segment "VECTORS"
        .addr nmi, reset, irq
