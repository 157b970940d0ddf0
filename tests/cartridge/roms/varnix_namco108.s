; Varnix board test cartridge for the Namco 108 on DxROM (mapper 206).
; Every byte of each ROM bank holds its bank number, so a read tells which
; bank a window shows. It steps every program bank through registers 6 and 7
; with $C000 and $E000 fixed, every character bank through the 2 KB
; registers 0 and 1 (both halves) and the 1 KB registers 2-5, checks that
; only $8000-$9FFF reach the ports, and that the nametables stay vertical as
; the header says. The board has no program RAM; the NES 2.0 header gives
; 8 KB for the $6000 protocol: $80 while running, $00 when all is well, else
; the number of the failed step, with the text from $6004.
;
; Build: ca65 -I demo varnix_namco108.s && ld65 -C varnix_p128k_c64k.cfg -o varnix_namco108.nes varnix_namco108.o

.include "varnix_cartridge.inc"

N108_SELECT = $8000
N108_DATA   = $8001

RESULT    = $6000
SIGNATURE = $6001
TEXT      = $6004

; The step counter, the $6000 report and the PPU page reads.
.include "varnix_board_check.inc"

LAST_BANK    = 15
SECOND_LAST  = 14
CHR_BANKS_1K = 64

; 128 KB of program ROM, 64 KB of character ROM, mapper 206 ($CE) with
; vertical nametables; NES 2.0 (byte 7 bits 2-3), 8 KB of program RAM
; (byte 10: 64 << 7 bytes).
.segment "HEADER"
        .byte "NES", $1A, 8, 8, $E1, $C8
        .byte 0, 0, $07, 0, 0, 0, 0, 0

.segment "TAG"
        .byte LAST_BANK

.segment "ZEROPAGE"

.segment "RODATA"
; For each character register: the high byte of its window's PPU address
; and what it shows of bank X: 0 the bank, 1 the even bank of a 2 KB pair,
; 2 the odd one.
chr_register:
        .byte 0, 0, 1, 1, 2, 3, 4, 5
chr_window:
        .byte $00, $04, $08, $0C, $10, $14, $18, $1C
chr_half:
        .byte 1, 2, 1, 2, 0, 0, 0, 0
CHR_ENTRIES = chr_window - chr_register

passed_text:
        .byte "Namco 108: every bank as wired, ports at $8000-$9FFF only", 0
step_texts:
        .addr prg_text, chr_text, port_text, mirror_text
prg_text:    .byte "program bank wrong", 0
chr_text:    .byte "character bank wrong", 0
port_text:   .byte "a write outside $8000-$9FFF reached a port", 0
mirror_text: .byte "nametables not vertical", 0

.segment "CODE"

reset:
        RESET_START
        NO_FRAME_INTERRUPT
        REPORT_START
        WAIT_FIRST_VBLANK
        WAIT_VBLANK

; Step 1: every program bank through R6 and R7; $C000 and $E000 stay.
        lda #1
        sta step
        ldx #0
prg_loop:
        lda #6
        sta N108_SELECT
        stx N108_DATA
        lda #7
        sta N108_SELECT
        stx N108_DATA
        cpx $8000
        bne fail_jump
        cpx $A000
        bne fail_jump
        lda $C000
        cmp #SECOND_LAST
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
        lda bank
        ldx chr_half, y
        beq @whole
        and #$FE
        dex
        beq @whole
        ora #$01
@whole:
        sta expect
        lda chr_register, y
        sta N108_SELECT
        lda bank
        sta N108_DATA
        lda chr_window, y
        jsr read_ppu
        cmp expect
        bne fail_jump
        ldy entry
        iny
        cpy #CHR_ENTRIES
        bne chr_entry_loop
        inc bank
        lda bank
        cmp #CHR_BANKS_1K
        bne chr_bank_loop
        jmp port_test

fail_jump:
        jmp fail

; Step 3: R6 = 3 through the ports' last pair at $9FFE/$9FFF, then writes
; to $A000-$FFFF that would select R6 and load 9 if they reached the ports.
port_test:
        inc step
        lda #6
        sta $9FFE
        lda #3
        sta $9FFF
        lda $8000
        cmp #3
        bne fail_near
        ldx #6
        ldy #9
        stx $A000
        sty $A001
        stx $C000
        sty $C001
        stx $E000
        sty $E001
        lda $8000
        cmp #3
        bne fail_near

; Step 4: $2000 and $2800 are one nametable, $2400 another.
        inc step
        lda #$20
        ldx #$33
        jsr write_ppu
        lda #$24
        ldx #$44
        jsr write_ppu
        lda #$28
        jsr read_ppu
        cmp #$33
        bne fail_near

        jmp pass

; Within a branch's reach of the checks.
fail_near:
        jmp fail

nmi:
irq:
        rti

.segment "VECTORS"
        .addr nmi, reset, irq
