; Varnix board test cartridge for the Konami VRC7a (mapper 85, NES 2.0
; submapper 2: the register line on A4). Every byte of each ROM bank holds
; its bank number, so a read tells which bank a window shows. It steps every
; program bank through $8000, $8010 and $9000 with $E000 fixed, every
; character bank through the eight 1 KB registers, the four nametable
; arrangements of $E000, the program RAM's enable (bit 7), and the counter
; by CPU cycles and by lines, each request acknowledged at $F010; then it
; plays an A (440 Hz) on the sound chip and keeps it sounding. The $6000
; protocol: $80 while running, $00 when all is well, else the number of the
; failed step, with the text from $6004.
;
; Build: ca65 -I demo varnix_vrc7.s && ld65 -C varnix_p128k_c64k.cfg -o varnix_vrc7.nes varnix_vrc7.o

.include "varnix_cartridge.inc"

VRC7_PRG0    = $8000
VRC7_PRG1    = $8010
VRC7_PRG2    = $9000
VRC7_SELECT  = $9010
VRC7_DATA    = $9030
VRC7_CONTROL = $E000
VRC7_LATCH   = $E010
VRC7_IRQ     = $F000
VRC7_ACK     = $F010

RAM_ENABLE = $80

RESULT    = $6000
SIGNATURE = $6001
TEXT      = $6004
RAM_PROBE = $6010

; The step counter, the $6000 report and the PPU page reads.
.include "varnix_board_check.inc"

LAST_BANK    = 15
CHR_BANKS_1K = 64

; 128 KB of program ROM, 64 KB of character ROM, mapper 85 ($55),
; vertical; NES 2.0 (byte 7 bits 2-3) submapper 2, 8 KB of battery-backed
; program RAM (byte 10: 64 << 7 bytes in the upper nibble).
.segment "HEADER"
        .byte "NES", $1A, 8, 8, $52, $58
        .byte $20, 0, $70, 0, 0, 0, 0, 0

.segment "TAG"
        .byte LAST_BANK

.segment "ZEROPAGE"
pointer: .res 2             ; a character register's address

.segment "RODATA"
chr_register_low:
        .byte $00, $10, $00, $10, $00, $10, $00, $10
chr_register_high:
        .byte $A0, $A0, $B0, $B0, $C0, $C0, $D0, $D0
CHR_ENTRIES = chr_register_high - chr_register_low

; The custom instrument: a plain sine (the modulator never attacks), then
; channel 0 at frequency number 290, block 4, keyed on: 440 Hz.
sound_writes:
        .byte $00, $21, $01, $21, $02, $3F, $03, $00
        .byte $04, $00, $05, $F0, $06, $0F, $07, $06
        .byte $30, $00, $10, $22, $20, $19
SOUND_BYTES = * - sound_writes

passed_text:
        .byte "VRC7: every bank, arrangement, RAM enable and counter as wired", 0
step_texts:
        .addr prg_text, chr_text, mirror_text, ram_text, cycle_text, line_text
prg_text:    .byte "program bank wrong", 0
chr_text:    .byte "character bank wrong", 0
mirror_text: .byte "nametable arrangement wrong", 0
ram_text:    .byte "program RAM answered while disabled", 0
cycle_text:  .byte "counter by CPU cycles: wrong number of requests", 0
line_text:   .byte "counter by lines: wrong number of requests", 0

.segment "CODE"

reset:
        RESET_START
        NO_FRAME_INTERRUPT
        sta VRC7_IRQ
        lda #RAM_ENABLE
        sta VRC7_CONTROL
        REPORT_START
        WAIT_FIRST_VBLANK
        WAIT_VBLANK

; Step 1: every program bank in each window, the three apart; $E000 stays.
        lda #1
        sta step
        ldx #0
prg_loop:
        stx VRC7_PRG0
        txa
        eor #1
        sta VRC7_PRG1
        txa
        eor #2
        sta VRC7_PRG2
        cpx $8000
        bne fail_jump
        txa
        eor #1
        cmp $A000
        bne fail_jump
        txa
        eor #2
        cmp $C000
        bne fail_jump
        lda $E000
        cmp #LAST_BANK
        bne fail_jump
        inx
        cpx #LAST_BANK + 1
        bne prg_loop

; Step 2: every character bank through every register.
        inc step
        lda #0
        sta bank
chr_bank_loop:
        ldy #0
chr_entry_loop:
        sty entry
        lda chr_register_low, y
        sta pointer
        lda chr_register_high, y
        sta pointer + 1
        lda bank
        ldx #0
        sta (pointer, x)
        tya
        asl a
        asl a
        jsr read_ppu
        cmp bank
        bne fail_jump
        ldy entry
        iny
        cpy #CHR_ENTRIES
        bne chr_entry_loop
        inc bank
        lda bank
        cmp #CHR_BANKS_1K
        bne chr_bank_loop
        jmp arrangements

fail_jump:
        jmp fail

; Step 3: vertical ($2000 = $2800), horizontal ($2000 = $2400), and the two
; one-screen arrangements each on a nametable of its own.
arrangements:
        inc step
        lda #RAM_ENABLE | 0
        sta VRC7_CONTROL
        jsr tag_nametables
        lda #$20
        jsr read_ppu
        cmp #$33
        bne fail_jump
        lda #RAM_ENABLE | 1
        sta VRC7_CONTROL
        jsr tag_nametables
        lda #$20
        jsr read_ppu
        cmp #$22
        bne fail_jump
        lda #RAM_ENABLE | 2
        sta VRC7_CONTROL
        jsr tag_nametables
        lda #$20
        ldx #$55
        jsr write_ppu
        lda #RAM_ENABLE | 3
        sta VRC7_CONTROL
        jsr tag_nametables
        lda #$2C
        jsr read_ppu
        cmp #$44
        bne fail_jump
        lda #RAM_ENABLE | 2
        sta VRC7_CONTROL
        lda #$24
        jsr read_ppu
        cmp #$55
        bne fail_jump
        lda #RAM_ENABLE | 0     ; the lower one is vertical's $2000
        sta VRC7_CONTROL
        lda #$20
        jsr read_ppu
        cmp #$55
        bne fail_jump

        jmp ram_enable

fail_near:
        jmp fail

ram_enable:
; Step 4: with bit 7 clear the RAM neither answers nor takes a write.
        inc step
        lda #$A5
        sta RAM_PROBE
        lda #0
        sta VRC7_CONTROL
        lda RAM_PROBE
        tax
        lda #$5A
        sta RAM_PROBE
        lda #RAM_ENABLE
        sta VRC7_CONTROL
        cpx #$A5
        beq fail_near
        lda RAM_PROBE
        cmp #$A5
        bne fail_near

; Step 5: the counter by CPU cycles from latch $00, a request every 256
; cycles: 23 requests while count_requests runs (5387 cycles and 29 for
; each request taken: 6054, 23.6 periods).
        inc step
        lda #$00
        sta VRC7_LATCH
        lda #$07
        jsr count_requests
        cmp #23
        bne fail_near

; Step 6: by lines from latch $F6, a request every 10 lines (1136.7
; cycles): 4 while count_requests runs (5503 cycles, 4.8 periods).
        inc step
        lda #$F6
        sta VRC7_LATCH
        lda #$03
        jsr count_requests
        cmp #4
        bne fail_near

; Step 7: a note on the sound chip, left sounding.
        ldx #0
@sound:
        lda sound_writes, x
        sta VRC7_SELECT
        lda sound_writes + 1, x
        sta VRC7_DATA
        inx
        inx
        cpx #SOUND_BYTES
        bne @sound

        jmp pass

; A -> the counter's control; takes requests through 256 passes of a
; 21-cycle loop and the writes around it (5387 cycles from the control
; write to the one that stops the counter, and the requests' own 29
; each), then stops it; A <- how many.
count_requests:
        ldx #0
        stx irqs
        sta VRC7_IRQ
        cli
        ldy #0
@wait:
        nop                     ; 2
        nop                     ; 2
        nop                     ; 2
        nop                     ; 2
        nop                     ; 2
        nop                     ; 2
        nop                     ; 2
        nop                     ; 2
        dey                     ; 2
        bne @wait               ; 3 (2 on the last pass)
        sei
        lda #0
        sta VRC7_IRQ
        lda irqs
        rts

; $2000, $2400, $2800, $2C00 <- $11, $22, $33, $44.
tag_nametables:
        lda #$20
        ldx #$11
        jsr write_ppu
        lda #$24
        ldx #$22
        jsr write_ppu
        lda #$28
        ldx #$33
        jsr write_ppu
        lda #$2C
        ldx #$44
        jmp write_ppu

nmi:
        rti

irq:
        pha
        inc irqs
        sta VRC7_ACK
        pla
        rti

.segment "VECTORS"
        .addr nmi, reset, irq
