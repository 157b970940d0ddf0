; The frame cartridge: a picture that shows which frame it is and when the
; joypad was seen. Every NMI moves the picture one pixel to the left, round
; two nametables of 512 different pixel columns, and the backdrop turns from
; blue to green after 512 frames, so 1024 pictures in a row all differ: a
; picture shown twice, or one never shown, shows. The top 32 lines are
; backdrop alone. While a joypad button is held the NMI that reads it makes
; the backdrop white at once, in vertical blank, so the first picture drawn
; after that NMI (the first frame that sees the button) is the first that
; changes.
;
; Mapper 0 (NROM-128), vertical mirroring: the two nametables side by side.

.include "varnix_cartridge.inc"

        INES_HEADER 1, 1, $01, 0

BLUE  = $11
GREEN = $19
WHITE = $30

.segment "ZEROPAGE"
frame:  .res 2          ; NMIs since the picture was set up

.segment "CODE"

reset:
        RESET_START
        NO_FRAME_INTERRUPT
        sta frame
        sta frame + 1
        WAIT_FIRST_VBLANK
        WAIT_VBLANK

        ; The palette: backdrop blue, then three colours for the tiles.
        lda #$3F
        sta PPU_ADDR
        lda #$00
        sta PPU_ADDR
        ldx #0
:       lda palette, x
        sta PPU_DATA
        inx
        cpx #4
        bne :-

        ; Both nametables: rows 0-3 blank (tile 0), rows 4-29 tile
        ; (column + 7 row) & 63 over the 64 columns of the two; the
        ; attributes 0 (palette 0).
        lda #$20
        jsr fill_nametable
        lda #$24
        jsr fill_nametable

        lda #$80                ; NMI on
        sta PPU_CTRL
        lda #$0A                ; background, its left column too
        sta PPU_MASK
forever:
        jmp forever

; The nametable at A * $100: column c of it is column c (at $2000) or
; c + 32 (at $2400) of the 64.
fill_nametable:
        sta PPU_ADDR
        ldx #0
        stx PPU_ADDR
        and #$04                ; $24: the right half, columns 32-63
        asl a
        asl a
        asl a                   ; 0 or 32
        sta first_column
        ldy #0                  ; row
@row:
        sty row
        ldx #0                  ; column
@column:
        lda #0
        cpy #4
        bcc @put
        tya                     ; 7 row ...
        asl a
        asl a
        asl a
        sec
        sbc row
        clc
        adc first_column        ; ... + the half's first column
        sta tile
        txa
        clc
        adc tile                ; + the column
        and #63
@put:
        sta PPU_DATA
        inx
        cpx #32
        bne @column
        iny
        cpy #30
        bne @row
        ; 64 attribute bytes of 0.
        lda #0
        ldx #64
:       sta PPU_DATA
        dex
        bne :-
        rts

nmi:
        pha
        txa
        pha
        ; The joypad: any of its eight buttons held?
        lda #1
        sta JOYPAD1
        lda #0
        sta JOYPAD1
        ldx #8
        lda #0
:       ora JOYPAD1
        dex
        bne :-
        and #1
        tax                     ; 1: a button is held
        ; The backdrop: white while held, else by the frame.
        lda #$3F
        sta PPU_ADDR
        lda #$00
        sta PPU_ADDR
        lda #WHITE
        cpx #0
        bne @backdrop
        lda frame + 1
        and #$02                ; frames 512-1023 of every 1024
        beq :+
        lda #GREEN
        bne @backdrop
:       lda #BLUE
@backdrop:
        sta PPU_DATA
        ; One pixel further: the scroll's low eight bits from the frame's,
        ; its ninth (the nametable) from the frame's ninth.
        lda frame + 1
        and #1
        ora #$80
        sta PPU_CTRL
        lda frame
        sta PPU_SCROLL
        lda #0
        sta PPU_SCROLL
        inc frame
        bne :+
        inc frame + 1
:       pla
        tax
        pla
irq:
        rti

.segment "RODATA"
palette:
        .byte BLUE, $16, $27, $30

.segment "BSS"
first_column: .res 1
tile:         .res 1
row:          .res 1          ; the row being filled, for 7 row = 8 row - row

.segment "VECTORS"
        .word nmi, reset, irq

.segment "CHARS"
; Tile 0 blank; tiles 1-63 each of their own: plane 0 row y is
; (5 t + 29 y) & $FF, plane 1 row y is (3 t + 11 y) & $FF, so no two tiles
; share their first row.
        .res 16, 0
.repeat 63, index
    .repeat 8, line
        .byte <((index + 1) * 5 + line * 29)
    .endrepeat
    .repeat 8, line
        .byte <((index + 1) * 3 + line * 11)
    .endrepeat
.endrepeat
