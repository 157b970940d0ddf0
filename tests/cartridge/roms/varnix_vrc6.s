; Varnix board test cartridge for the Konami VRC6: VRC6a (mapper 24), or
; VRC6b (mapper 26, its two register lines from CPU A1 and A0) when
; assembled with -D VRC6B. Every byte of each ROM bank holds its bank
; number, so a read tells which bank a window shows. It steps every 16 KB
; and 8 KB program bank through every line of $8000 and $C000 with $E000
; fixed, every character bank through every register in each of the four
; character layouts (2 KB banks with A10 from the PPU's address and from
; the register), the nametables in every arrangement (from the console's
; RAM by $B003's choice or by the registers' bit 0, and from character
; ROM), the program RAM's enable, and the counter by CPU cycle (once, and
; again and again with the enable restored) and by line. It reports by the
; $6000 protocol: $80 while running, $00 when all is well, else the number
; of the failed step, with the text from $6004.
;
; Build: ca65 -I demo [-D VRC6B] varnix_vrc6.s && ld65 -C varnix_p128k_c64k.cfg -o varnix_vrc6.nes varnix_vrc6.o

.include "varnix_cartridge.inc"

; The CPU address offset of each register line in a 4 KB range.
LINE0 = 0
LINE3 = 3
.ifdef VRC6B
LINE1 = 2
LINE2 = 1
MAPPER_FLAGS = $A2          ; mapper 26 ($1A): low nibble $A, battery
.else
LINE1 = 1
LINE2 = 2
MAPPER_FLAGS = $82          ; mapper 24 ($18): low nibble $8, battery
.endif

VRC6_PRG16   = $8000
VRC6_PRG8    = $C000
VRC6_LAYOUT  = $B000 + LINE3
IRQ_LATCH    = $F000 + LINE0
IRQ_CONTROL  = $F000 + LINE1
IRQ_ACK      = $F000 + LINE2

RAM_OPEN     = $80
A10_LINES    = $20          ; A10 of 2 KB banks and nametables from the lines
ROM_TABLES   = $10          ; nametables from character ROM
IRQ_ENABLE   = $02
IRQ_RESTORE  = $01
IRQ_CYCLES   = $04

RESULT    = $6000
SIGNATURE = $6001
TEXT      = $6004
RAM_PROBE = $6100

; The step counter, the $6000 report and the PPU page reads.
.include "varnix_board_check.inc"

LAST_BANK    = 15
CHR_BANKS_1K = 64

; 128 KB of program ROM, 64 KB of character ROM, mapper 24 or 26 with a
; battery: the header's 8 KB of program RAM.
.segment "HEADER"
        .byte "NES", $1A, 8, 8, MAPPER_FLAGS, $10
        .byte 0, 0, 0, 0, 0, 0, 0, 0

.segment "TAG"
        .byte LAST_BANK

.segment "ZEROPAGE"
irq_count: .res 1
pointer:   .res 2

.segment "RODATA"
; The eight character registers' addresses.
chr_register_low:
        .byte <($D000 + LINE0), <($D000 + LINE1), <($D000 + LINE2), <($D000 + LINE3)
        .byte <($E000 + LINE0), <($E000 + LINE1), <($E000 + LINE2), <($E000 + LINE3)
chr_register_high:
        .byte >($D000 + LINE0), >($D000 + LINE1), >($D000 + LINE2), >($D000 + LINE3)
        .byte >($E000 + LINE0), >($E000 + LINE1), >($E000 + LINE2), >($E000 + LINE3)

; For each case: the layout written to $B003, the register, the high byte of
; the window's PPU address and what it shows of bank X: 0 the bank, 1 the
; even bank of a 2 KB pair, 2 the odd one.
chr_layout:
        .byte $A0, $A0, $A0, $A0, $A0, $A0, $A0, $A0
        .byte $A1, $A1, $A1, $A1, $A1, $A1, $A1, $A1
        .byte $81, $81, $81, $81, $81, $81, $81, $81
        .byte $A2, $A2, $A2, $A2, $A2, $A2, $A2, $A2
        .byte $83, $83, $83, $83, $83, $83, $83, $83
chr_case_register:
        .byte 0, 1, 2, 3, 4, 5, 6, 7
        .byte 0, 0, 1, 1, 2, 2, 3, 3
        .byte 0, 0, 1, 1, 2, 2, 3, 3
        .byte 0, 1, 2, 3, 4, 4, 5, 5
        .byte 0, 1, 2, 3, 4, 4, 5, 5
chr_window:
        .byte $00, $04, $08, $0C, $10, $14, $18, $1C
        .byte $00, $04, $08, $0C, $10, $14, $18, $1C
        .byte $00, $04, $08, $0C, $10, $14, $18, $1C
        .byte $00, $04, $08, $0C, $10, $14, $18, $1C
        .byte $00, $04, $08, $0C, $10, $14, $18, $1C
chr_half:
        .byte 0, 0, 0, 0, 0, 0, 0, 0
        .byte 1, 2, 1, 2, 1, 2, 1, 2
        .byte 0, 0, 0, 0, 0, 0, 0, 0
        .byte 0, 0, 0, 0, 1, 2, 1, 2
        .byte 0, 0, 0, 0, 0, 0, 0, 0
CHR_CASES = chr_case_register - chr_layout

; For each arrangement: $B003, R6, R7, and what $2000, $2400, $2800 and
; $2C00 read once $2000 holds $5A and $2400 $A5 in the vertical one (ROM:
; the bank's number).
table_layout:
        .byte $A0, $A4, $A8, $AC, $80, $84, $B0, $B4
table_r6:
        .byte 0, 0, 0, 0, 1, 1, 10, 10
table_r7:
        .byte 0, 0, 0, 0, 0, 0, 21, 21
table_reads:
        .byte $5A, $A5, $5A, $A5        ; vertical
        .byte $5A, $5A, $A5, $A5        ; horizontal
        .byte $5A, $5A, $5A, $5A        ; one-screen lower
        .byte $A5, $A5, $A5, $A5        ; one-screen upper
        .byte $A5, $5A, $A5, $5A        ; vertical by the banks' bit 0: R6 odd, R7 even
        .byte $A5, $A5, $5A, $5A        ; horizontal by the banks' bit 0
        .byte 10, 21, 10, 21            ; character ROM: R6 even, R7 odd by the lines
        .byte 10, 10, 21, 21
TABLE_CASES = table_r6 - table_layout

passed_text:
.ifdef VRC6B
        .byte "VRC6b: "
.else
        .byte "VRC6a: "
.endif
        .byte "every bank, layout, nametable, the RAM enable and the counter as wired", 0
step_texts:
        .addr prg16_text, prg8_text, chr_text, table_text, ram_text, once_text, again_text, line_text
prg16_text: .byte "16 KB program bank wrong", 0
prg8_text:  .byte "8 KB program bank wrong", 0
chr_text:   .byte "character bank wrong", 0
table_text: .byte "nametables not as $B003 says", 0
ram_text:   .byte "program RAM not as $B003 bit 7 says", 0
once_text:  .byte "cycle counter: no request after 256 cycles, or one too early or twice", 0
again_text: .byte "cycle counter: not again every 256 cycles with the enable restored", 0
line_text:  .byte "line counter: not after ten lines of 341/3 cycles", 0

.segment "CODE"

reset:
        RESET_START
        NO_FRAME_INTERRUPT
        lda #RAM_OPEN | A10_LINES
        sta VRC6_LAYOUT
        lda #0
        sta IRQ_CONTROL
        REPORT_START
        WAIT_FIRST_VBLANK
        WAIT_VBLANK

; Step 1: every 16 KB bank at $8000 through each line of $8000-$8003.
        lda #1
        sta step
        ldx #0
prg16_loop:
        txa
        and #3
        tay
        txa
        sta VRC6_PRG16, y
        asl a
        cmp $8000
        bne fail_jump
        ora #1
        cmp $A000
        bne fail_jump
        lda $E000
        cmp #LAST_BANK
        bne fail_jump
        inx
        cpx #8
        bne prg16_loop

; Step 2: every 8 KB bank at $C000 through each line of $C000-$C003; the
; 16 KB bank stays.
        inc step
        ldx #0
prg8_loop:
        txa
        and #3
        tay
        txa
        sta VRC6_PRG8, y
        cpx $C000
        bne fail_jump
        lda $8000
        cmp #14
        bne fail_jump
        lda $E000
        cmp #LAST_BANK
        bne fail_jump
        inx
        cpx #LAST_BANK + 1
        bne prg8_loop
        jmp chr_test

fail_jump:
        jmp fail

; Step 3: every character bank through every register in every layout.
chr_test:
        inc step
        lda #0
        sta bank
chr_bank_loop:
        ldy #0
chr_case_loop:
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
        lda chr_layout, y
        sta VRC6_LAYOUT
        ldx chr_case_register, y
        lda chr_register_low, x
        sta pointer
        lda chr_register_high, x
        sta pointer + 1
        ldy #0
        lda bank
        sta (pointer), y
        ldy entry
        lda chr_window, y
        jsr read_ppu
        cmp expect
        bne fail_jump
        ldy entry
        iny
        cpy #CHR_CASES
        bne chr_case_loop
        inc bank
        lda bank
        cmp #CHR_BANKS_1K
        bne chr_bank_loop

; Step 4: the nametables in every arrangement.
        inc step
        lda #RAM_OPEN | A10_LINES
        sta VRC6_LAYOUT
        lda #$20
        ldx #$5A
        jsr write_ppu
        lda #$24
        ldx #$A5
        jsr write_ppu
        ldy #0
table_loop:
        sty entry
        lda table_r6, y
        sta $E000 + LINE2
        lda table_r7, y
        sta $E000 + LINE3
        lda table_layout, y
        sta VRC6_LAYOUT
        tya
        asl a
        asl a
        tax
        lda #$20
@quadrant:
        pha
        jsr read_ppu
        cmp table_reads, x
        bne fail_pulled
        inx
        pla
        clc
        adc #$04
        cmp #$30
        bne @quadrant
        ldy entry
        iny
        cpy #TABLE_CASES
        bne table_loop
        jmp ram_test

fail_pulled:
        pla
        jmp fail

; Step 5: the program RAM takes and gives bytes only while $B003 bit 7 is set.
ram_test:
        inc step
        lda #RAM_OPEN | A10_LINES
        sta VRC6_LAYOUT
        lda #$C3
        sta RAM_PROBE
        cmp RAM_PROBE
        bne fail_jump2
        lda #A10_LINES
        sta VRC6_LAYOUT
        lda RAM_PROBE
        cmp #$C3
        beq fail_jump2
        lda #$3C
        sta RAM_PROBE
        lda #RAM_OPEN | A10_LINES
        sta VRC6_LAYOUT
        lda RAM_PROBE
        cmp #$C3
        bne fail_jump2

; Step 6: counting cycles from latch 0, the enable not restored: one request
; 256 cycles on (none at about 205, one at about 320 and still one at 1300).
        inc step
        lda #0
        sta irq_count
        sta IRQ_LATCH
        lda #IRQ_CYCLES | IRQ_ENABLE
        sta IRQ_CONTROL
        cli
        ldx #40                 ; 201 cycles
        jsr delay
        sei
        lda irq_count
        bne fail_jump2
        cli
        ldx #20
        jsr delay
        sei
        lda irq_count
        cmp #1
        bne fail_jump2
        cli
        ldx #200
        jsr delay
        sei
        lda irq_count
        cmp #1
        bne fail_jump2

; Step 7: the enable restored by each acknowledgement: a request every 256
; cycles, two by about 650.
        inc step
        lda #0
        sta irq_count
        lda #IRQ_CYCLES | IRQ_ENABLE | IRQ_RESTORE
        sta IRQ_CONTROL
        cli
        ldx #114                ; 571 cycles, and the two handlers'
        jsr delay
        sei
        lda #0
        sta IRQ_CONTROL
        lda irq_count
        cmp #2
        bne fail_jump2
        jmp line_test

fail_jump2:
        jmp fail

; Step 8: counting lines from $F6: ten lines, 1137 cycles (none at about
; 1010, one at about 1250).
line_test:
        inc step
        lda #0
        sta irq_count
        lda #$F6
        sta IRQ_LATCH
        lda #IRQ_ENABLE
        sta IRQ_CONTROL
        cli
        ldx #200
        jsr delay
        sei
        lda irq_count
        bne fail_near
        cli
        ldx #40
        jsr delay
        sei
        lda irq_count
        cmp #1
        bne fail_near
        lda #0
        sta IRQ_CONTROL

        jmp pass

; Within a branch's reach of the checks.
fail_near:
        jmp fail

; 5 X + 11 cycles with the JSR and RTS (X at least 1).
delay:
        dex
        bne delay
        rts

; Each request counted and acknowledged (the enable takes bit 0's value).
irq:
        pha
        sta IRQ_ACK
        inc irq_count
        pla
nmi:
        rti

.segment "VECTORS"
        .addr nmi, reset, irq
