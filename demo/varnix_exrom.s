; Varnix MMC5 cartridge. First it checks the board: the multiplier, the
; program windows in all four modes, program RAM through $6000 and $8000
; and its protection, ExRAM as RAM and as read-only RAM, the squares'
; length status; it reports by the $6000 protocol ($6000 the result, 0 for
; passed or the number of the first failed check, $6001-$6003 $DE $B0 $61,
; the text from $6004). Then it draws: a background of extended attributes
; (every tile's palette and 4 KB bank from ExRAM), a vertical split on the
; right that scrolls on its own, 8x16 sprites from their own banks, and
; from line 120 on, where the scanline interrupt switches the nametables,
; the fill tile; the squares play an arpeggio and the interrupt writes the
; PCM level.
;
; Build: ca65 varnix_exrom.s && ld65 -C varnix_exrom.cfg -o varnix_exrom.nes varnix_exrom.o

.include "varnix_cartridge.inc"

MMC5_SQ1_VOL   = $5000
MMC5_SQ1_LO    = $5002
MMC5_SQ1_HI    = $5003
MMC5_SQ2_VOL   = $5004
MMC5_SQ2_LO    = $5006
MMC5_SQ2_HI    = $5007
MMC5_PCM       = $5011
MMC5_STATUS    = $5015
PRG_MODE       = $5100
CHR_MODE       = $5101
RAM_PROTECT1   = $5102
RAM_PROTECT2   = $5103
EXRAM_MODE     = $5104
NAMETABLES     = $5105
FILL_TILE      = $5106
FILL_PALETTE   = $5107
PRG_RAM_BANK   = $5113
PRG_BANK_8000  = $5114
PRG_BANK_A000  = $5115
PRG_BANK_C000  = $5116
CHR_A          = $5120
CHR_B          = $5128
IRQ_LINE       = $5203
IRQ_STATUS     = $5204
MULTIPLICAND   = $5205
MULTIPLIER     = $5206
EXRAM          = $5C00

RESULT         = $6000
OAM            = $0200
SPRITES        = 16

; 128 KB of program ROM, 128 KB of character ROM, mapper 5 with battery.
        INES_HEADER 8, 16, $52, 0

.segment "ZEROPAGE"
frame:  .res 1
result: .res 1
temp:   .res 1

; A check: `address` must read `value`, or the run stops with `code`.
.macro EXPECT address, value, code
        lda address
        cmp #value
        beq :+
        lda #code
        jmp report
:
.endmacro

.macro STORE address, value
        lda #value
        sta address
.endmacro

.segment "CODE"
reset:
        RESET_START
        NO_FRAME_INTERRUPT
        WAIT_FIRST_VBLANK

        ; The multiplier, from $FF x $FF at power-on.
        EXPECT MULTIPLICAND, $01, 1
        EXPECT MULTIPLIER, $FE, 2
        STORE MULTIPLICAND, $0B
        STORE MULTIPLIER, $0D
        EXPECT MULTIPLICAND, $8F, 3
        EXPECT MULTIPLIER, $00, 4

        ; Mode 3: three 8 KB ROM banks (each starts with its number).
        STORE PRG_MODE, 3
        STORE PRG_BANK_8000, $85
        STORE PRG_BANK_A000, $87
        STORE PRG_BANK_C000, $89
        EXPECT $8000, 5, 5
        EXPECT $A000, 7, 6
        EXPECT $C000, 9, 7
        ; Mode 2: 16 KB from $5115, 8 KB from $5116.
        STORE PRG_MODE, 2
        STORE PRG_BANK_A000, $8C
        EXPECT $8000, 12, 8
        EXPECT $A000, 13, 9
        EXPECT $C000, 9, 10
        ; Mode 1: $C000-$FFFF the 16 KB of $5117 ($FF: the last two banks).
        STORE PRG_MODE, 1
        EXPECT $C000, 14, 11
        EXPECT $8000, 12, 12
        ; Mode 0: the 32 KB of $5117.
        STORE PRG_MODE, 0
        EXPECT $8000, 12, 13
        EXPECT $A000, 13, 14
        EXPECT $C000, 14, 15
        STORE PRG_MODE, 3

        ; Program RAM: banks 0 and 1 at $6000, bank 1 at $8000.
        STORE RAM_PROTECT1, 2
        STORE RAM_PROTECT2, 1
        STORE PRG_RAM_BANK, 0
        STORE $6100, $A0
        STORE PRG_RAM_BANK, 1
        STORE $6100, $A1
        STORE PRG_RAM_BANK, 0
        EXPECT $6100, $A0, 16
        STORE PRG_BANK_8000, $01
        EXPECT $8100, $A1, 17
        STORE $8100, $A2
        STORE PRG_RAM_BANK, 1
        EXPECT $6100, $A2, 18
        ; Protected, no write lands.
        STORE RAM_PROTECT2, 0
        STORE $6100, $55
        EXPECT $6100, $A2, 19
        STORE RAM_PROTECT2, 1
        STORE PRG_BANK_8000, $85

        ; ExRAM as RAM, then read-only.
        STORE EXRAM_MODE, 2
        STORE EXRAM, $3C
        EXPECT EXRAM, $3C, 20
        STORE EXRAM_MODE, 3
        STORE EXRAM, $00
        EXPECT EXRAM, $3C, 21
        ; Not in frame while the PPU does not render.
        EXPECT IRQ_STATUS, $00, 22
        ; A loaded length counter shows; disabling clears it.
        STORE MMC5_STATUS, $01
        STORE MMC5_SQ1_HI, $08
        EXPECT MMC5_STATUS, $01, 23
        STORE MMC5_STATUS, $00
        EXPECT MMC5_STATUS, $00, 24
        lda #0

; The result in A goes to $6000 after the signature and the text.
report:
        sta result
        STORE RAM_PROTECT1, 2
        STORE RAM_PROTECT2, 1
        STORE PRG_RAM_BANK, 0
        STORE RESULT, $80
        STORE RESULT + 1, $DE
        STORE RESULT + 2, $B0
        STORE RESULT + 3, $61
        ldx #0
        lda result
        bne failed
:       lda passed_text, x
        sta RESULT + 4, x
        beq reported
        inx
        bne :-
failed:
:       lda failed_text, x
        sta RESULT + 4, x
        beq reported
        inx
        bne :-
reported:
        lda result
        sta RESULT

; --- The picture ---
        WAIT_VBLANK
        lda #$3F
        sta PPU_ADDR
        lda #$00
        sta PPU_ADDR
        ldx #0
:       lda palette, x
        sta PPU_DATA
        inx
        cpx #32
        bne :-

        ; CIRAM side by side ($2000 page 0, $2400 page 1), tiles 0-255 over
        ; and over on the first.
        STORE NAMETABLES, $44
        lda #$20
        sta PPU_ADDR
        lda #$00
        sta PPU_ADDR
        ldx #4
        ldy #0
:       tya
        sta PPU_DATA
        iny
        bne :-
        dex
        bne :-

        ; ExRAM: each cell's 4 KB bank (0-31) and palette, written as RAM,
        ; then used as extended attributes.
        STORE EXRAM_MODE, 2
        ldy #0
:       tya
        asl
        asl
        asl
        and #$C0
        sta temp
        tya
        and #$1F
        ora temp
        sta EXRAM, y
        eor #$11
        sta EXRAM + $100, y
        eor #$22
        sta EXRAM + $200, y
        eor #$44
        sta EXRAM + $300, y
        iny
        bne :-
        STORE EXRAM_MODE, 1

        ; 1 KB character banks: the sprites' set A from bank 100 on.
        STORE CHR_MODE, 3
        ldx #0
:       txa
        clc
        adc #100
        sta CHR_A, x
        inx
        cpx #8
        bne :-
        ldx #0
:       txa
        sta CHR_B, x
        inx
        cpx #4
        bne :-

        ; Sixteen 8x16 sprites down a diagonal, the rest hidden.
        ldx #0
:       lda #$F0
        sta OAM, x
        inx
        bne :-
        ldx #0
        ldy #0
:       tya
        asl
        asl
        asl
        adc #40
        sta OAM, x
        tya
        asl
        sta OAM + 1, x
        tya
        and #3
        sta OAM + 2, x
        tya
        asl
        asl
        asl
        asl
        sta OAM + 3, x
        inx
        inx
        inx
        inx
        iny
        cpy #SPRITES
        bne :-

        ; The vertical split on the right from tile column 28: ExRAM's
        ; tiles from 4 KB bank 9, scrolled by the frame count.
        STORE $5200, $DC
        STORE $5202, 9
        ; From line 120 the fill tile.
        STORE FILL_TILE, $05
        STORE FILL_PALETTE, $02
        STORE IRQ_LINE, 120
        STORE IRQ_STATUS, $80
        ; Square 1 at half volume, duty 50 %; square 2 quieter, duty 25 %.
        STORE MMC5_STATUS, $03
        STORE MMC5_SQ1_VOL, $B8
        STORE MMC5_SQ2_VOL, $74
        cli
        WAIT_VBLANK
        STORE PPU_CTRL, $A0     ; NMI, 8x16 sprites
        STORE PPU_MASK, $1E
forever:
        jmp forever

nmi:
        pha
        txa
        pha
        lda #>OAM
        sta OAM_DMA
        STORE NAMETABLES, $44
        lda frame
        sta PPU_SCROLL
        lda #0
        sta PPU_SCROLL
        STORE PPU_CTRL, $A0
        lda frame
        sta $5201
        inc frame
        ; The sprites move right.
        ldx #0
:       inc OAM + 3, x
        inx
        inx
        inx
        inx
        cpx #SPRITES * 4
        bne :-
        ; A new note every eight frames.
        lda frame
        and #7
        bne :+
        lda frame
        lsr
        lsr
        lsr
        and #7
        tax
        lda notes, x
        sta MMC5_SQ1_LO
        lda #$08
        sta MMC5_SQ1_HI
        lda notes, x
        asl
        sta MMC5_SQ2_LO
        lda #$09
        sta MMC5_SQ2_HI
:       pla
        tax
        pla
        rti

irq:
        pha
        lda IRQ_STATUS          ; acknowledges
        STORE NAMETABLES, $FF
        lda frame
        ora #$01
        sta MMC5_PCM
        pla
        rti

.segment "RODATA"
passed_text:
        .byte "MMC5 checks passed", $0A, 0
failed_text:
        .byte "MMC5 check failed", $0A, 0
palette:
        .byte $0F, $16, $27, $38, $0F, $12, $21, $31, $0F, $19, $29, $39, $0F, $14, $24, $34
        .byte $0F, $06, $16, $26, $0F, $02, $12, $22, $0F, $09, $19, $29, $0F, $04, $14, $24
; Periods (low bytes, high bits 0) of an arpeggio.
notes:
        .byte $FD, $C9, $A9, $7E, $A9, $C9, $FD, $E1

.segment "VECTORS"
        .word nmi, reset, irq

; Banks 0-14 of program ROM: each holds only its own number.
.segment "BANKS"
.repeat 15, bank
        .byte bank
        .res $1FFF, bank
.endrepeat

; 128 KB of tiles, every 1 KB bank patterned after its own number.
.segment "CHARS"
.repeat 128, bank
  .repeat 64, tile
    .repeat 8, row
        .byte <((tile * 9 + row * 5) ^ (bank * 3))
    .endrepeat
    .repeat 8, row
        .byte <((tile * 3) ^ (row * 17) ^ bank)
    .endrepeat
  .endrepeat
.endrepeat
