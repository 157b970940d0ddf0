; Varnix board test cartridge for TQROM (mapper 119): an MMC3 with 8 KB of
; character RAM beside 64 KB of character ROM, bit 6 of a 1 KB bank picking
; the RAM. Every byte of each ROM bank holds its bank number, so a read tells
; which bank a window shows. It steps every program bank through both program
; arrangements, every ROM bank through each character register in both
; character arrangements, tags each RAM bank and reads the tags back through
; 1 KB and 2 KB windows, checks that ROM windows drop writes, and switches
; the nametables both ways. It reports by the $6000 protocol: $80 while
; running, $00 when all is well, else the number of the failed step, with
; the text from $6004.
;
; Build: ca65 -I demo varnix_tqrom.s && ld65 -C varnix_p128k_c64k.cfg -o varnix_tqrom.nes varnix_tqrom.o

.include "varnix_cartridge.inc"

MMC3_SELECT  = $8000
MMC3_DATA    = $8001
MMC3_MIRROR  = $A000
MMC3_RAM     = $A001
MMC3_IRQ_OFF = $E000

RESULT    = $6000
SIGNATURE = $6001
TEXT      = $6004

; The step counter, the $6000 report and the PPU page reads.
.include "varnix_board_check.inc"

PROGRAM_MODE_1 = $40        ; R6 at $C000, the second-last bank at $8000
CHR_INVERTED   = $80        ; R2-R5 at $0000-$0FFF, R0/R1 at $1000-$1FFF
CHR_RAM        = $40        ; in a character bank: the RAM's bank
LAST_BANK      = 15
SECOND_LAST    = 14
ROM_BANKS_1K   = 64
RAM_BANKS_1K   = 8
RAM_TAG        = $C0

; 128 KB of program ROM, 64 KB of character ROM, mapper 119 ($77),
; horizontal nametables, no battery.
.segment "HEADER"
        .byte "NES", $1A, 8, 8, $70, $70
        .byte 0, 0, 0, 0, 0, 0, 0, 0

; The fixed bank's own number at its first byte, as the other banks have.
.segment "TAG"
        .byte LAST_BANK

.segment "ZEROPAGE"

.segment "RODATA"
; For each character register and arrangement: the value for $8000, the
; high byte of the PPU address of the window, and what the window shows of
; bank X: 0 the bank, 1 the even bank of a 2 KB pair, 2 the odd one.
chr_select:
        .byte $02, $03, $04, $05, $82, $83, $84, $85
        .byte $00, $00, $01, $01, $80, $80, $81, $81
chr_window:
        .byte $10, $14, $18, $1C, $00, $04, $08, $0C
        .byte $00, $04, $08, $0C, $10, $14, $18, $1C
chr_half:
        .byte 0, 0, 0, 0, 0, 0, 0, 0
        .byte 1, 2, 1, 2, 1, 2, 1, 2
CHR_ENTRIES = chr_half - chr_window

passed_text:
        .byte "TQROM: every bank and nametable arrangement as wired", 0
; One line per step, numbered from 1.
step_texts:
        .addr prg_text, chr_text, ram_text, rom_write_text, mirror_text
prg_text:       .byte "program bank wrong", 0
chr_text:       .byte "character ROM bank wrong", 0
ram_text:       .byte "character RAM bank wrong", 0
rom_write_text: .byte "character ROM took a write", 0
mirror_text:    .byte "nametables not as $A000 says", 0

.segment "CODE"

reset:
        RESET_START
        sta MMC3_IRQ_OFF
        NO_FRAME_INTERRUPT
        lda #$80
        sta MMC3_RAM
        REPORT_START
        WAIT_FIRST_VBLANK
        WAIT_VBLANK

; Step 1: every program bank through R6 in both arrangements and R7; the
; fixed windows stay.
        lda #1
        sta step
        ldx #0
prg_loop:
        lda #$06
        sta MMC3_SELECT
        stx MMC3_DATA
        cpx $8000
        bne fail_jump
        lda $C000
        cmp #SECOND_LAST
        bne fail_jump
        lda #PROGRAM_MODE_1 | $06
        sta MMC3_SELECT
        stx MMC3_DATA
        cpx $C000
        bne fail_jump
        lda $8000
        cmp #SECOND_LAST
        bne fail_jump
        lda #$07
        sta MMC3_SELECT
        stx MMC3_DATA
        cpx $A000
        bne fail_jump
        lda $E000
        cmp #LAST_BANK
        bne fail_jump
        inx
        cpx #LAST_BANK + 1
        bne prg_loop
        lda #$06                ; back to program arrangement 0
        sta MMC3_SELECT
        lda #0
        sta MMC3_DATA

; Step 2: every character ROM bank through every register and arrangement.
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
        lda chr_select, y
        sta MMC3_SELECT
        lda bank
        sta MMC3_DATA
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
        cmp #ROM_BANKS_1K
        bne chr_bank_loop
        jmp ram_test

fail_jump:
        jmp fail

; Step 3: a tag in each character RAM bank through the 1 KB window at
; $1000, read back there, through $0000 in the other arrangement, and
; through both halves of a 2 KB window.
ram_test:
        inc step
        ldx #RAM_BANKS_1K - 1
@tag:
        lda #$02
        jsr select_ram_bank
        lda #$10
        sta PPU_ADDR
        lda #$00
        sta PPU_ADDR
        txa
        ora #RAM_TAG
        sta PPU_DATA
        dex
        bpl @tag
        ldx #RAM_BANKS_1K - 1
@check:
        txa
        ora #RAM_TAG
        sta expect
        lda #$02
        jsr select_ram_bank
        lda #$10
        jsr read_ppu
        cmp expect
        bne fail_jump
        lda #CHR_INVERTED | $02
        jsr select_ram_bank
        lda #$00
        jsr read_ppu
        cmp expect
        bne fail_jump
        ; R0 in arrangement 0: $0000 the even bank of the pair, $0400 the odd.
        lda #$00
        jsr select_ram_bank
        txa
        and #$01
        asl a
        asl a
        jsr read_ppu
        cmp expect
        bne fail_jump
        dex
        bpl @check

; Step 4: a ROM window beside a RAM window drops the write.
        inc step
        lda #$03                ; $1400: ROM bank 5
        sta MMC3_SELECT
        lda #5
        sta MMC3_DATA
        lda #$14
        sta PPU_ADDR
        lda #$00
        sta PPU_ADDR
        lda #$AA
        sta PPU_DATA
        lda #$14
        jsr read_ppu
        cmp #5
        bne fail_near

; Step 5: vertical, then horizontal nametables.
        inc step
        lda #0
        sta MMC3_MIRROR
        lda #$20
        ldx #$11
        jsr write_ppu
        lda #$28
        jsr read_ppu
        cmp #$11
        bne fail_near
        lda #1
        sta MMC3_MIRROR
        lda #$20
        ldx #$22
        jsr write_ppu
        lda #$24
        jsr read_ppu
        cmp #$22
        bne fail_near

        jmp pass

; Within a branch's reach of the checks.
fail_near:
        jmp fail

; $8000 <- A, $8001 <- RAM bank X.
select_ram_bank:
        sta MMC3_SELECT
        txa
        ora #CHR_RAM
        sta MMC3_DATA
        rts

nmi:
irq:
        rti

.segment "VECTORS"
        .addr nmi, reset, irq
