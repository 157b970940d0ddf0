; Varnix demo cartridge: a title that scrolls across a starry sky, a ball
; that the joypad moves (A and B change its colour), and a short tune on both
; squares and the triangle, played over and over.
;
; Mapper 0 with 16 KB of program ROM, which this console maps at $C000-$FFFF
; only, and 8 KB of character ROM. Vertical mirroring puts the nametables at
; $2000 and $2400 side by side: a 512-pixel-wide world to scroll through.
;
; Build: ca65 varnix_demo.s && ld65 -C varnix_nrom.cfg -o varnix_demo.nes varnix_demo.o

.include "varnix_cartridge.inc"

TILE_BLOCK = 1
BALL_TILE  = 4
TITLE_ROW  = 11             ; first nametable row of the title
TITLE_COLUMN = 14           ; first of 64 columns across both nametables
TITLE_ROWS = 7
LETTERS    = 6
ROW_FRAMES = 10             ; frames per row of the tune
SONG_ROWS  = 32
REST       = $FF            ; in the tune: silence; 0 holds the note

BUTTON_A      = $80
BUTTON_B      = $40
BUTTON_UP     = $08
BUTTON_DOWN   = $04
BUTTON_LEFT   = $02
BUTTON_RIGHT  = $01

oam = $0200                 ; sprite table, copied to the PPU at every NMI

; 16 KB of program ROM, 8 KB of character ROM, mapper 0 with vertical
; mirroring, no program RAM.
        INES_HEADER 1, 1, $01, 0

.segment "ZEROPAGE"
frame_ready: .res 1         ; set by the NMI
buttons:     .res 1         ; A B Select Start Up Down Left Right, bit 7 first
scroll_x:    .res 1
scroll_page: .res 1         ; 0 or 1: the nametable the scroll starts in
ball_x:      .res 1
ball_y:      .res 1
music_timer: .res 1
music_row:   .res 1
row_index:   .res 1
letter:      .res 1
glyph_bits:  .res 1
column:      .res 1
pointer:     .res 2

.segment "BSS"
row_buffer:  .res 64        ; one title row across both nametables

.segment "CODE"

reset:
        RESET_START         ; no NMI and no rendering while VRAM is filled
        NO_FRAME_INTERRUPT
        WAIT_FIRST_VBLANK

        lda #0
        tax
@clear: sta $0000,x
        sta $0100,x
        sta $0300,x
        sta $0400,x
        sta $0500,x
        sta $0600,x
        sta $0700,x
        inx
        bne @clear
        lda #$FF            ; every sprite below the picture
@hide:  sta oam,x
        inx
        bne @hide

        WAIT_VBLANK

        jsr load_palettes
        jsr clear_nametables
        jsr draw_stars
        jsr draw_title

        lda #120
        sta ball_x
        lda #176
        sta ball_y
        jsr place_ball

        lda #%00000111      ; both squares and the triangle
        sta APU_STATUS
        lda #$08            ; sweep off, negate set: no sweep muting of low notes
        sta SQ1_SWEEP
        sta SQ2_SWEEP
        lda #1
        sta music_timer

        bit PPU_STATUS
        lda #0
        sta PPU_SCROLL
        sta PPU_SCROLL
        lda #%10000000      ; NMI on, all patterns from $0000
        sta PPU_CTRL
        lda #%00011110      ; background and sprites, also in the left column
        sta PPU_MASK

main:
        lda frame_ready
        beq main
        lda #0
        sta frame_ready
        jsr read_joypad
        jsr move_ball
        jsr place_ball
        jsr advance_scroll
        jsr play_music
        jmp main

nmi:
        pha
        lda #>oam
        sta OAM_DMA
        bit PPU_STATUS
        lda scroll_x
        sta PPU_SCROLL
        lda #0
        sta PPU_SCROLL
        lda scroll_page
        ora #%10000000
        sta PPU_CTRL
        inc frame_ready
        pla
irq:
        rti

load_palettes:
        lda #$3F
        sta PPU_ADDR
        lda #$00
        sta PPU_ADDR
        ldx #0
@next:  lda palettes,x
        sta PPU_DATA
        inx
        cpx #32
        bne @next
        rts

clear_nametables:
        lda #$20
        sta PPU_ADDR
        lda #$00
        sta PPU_ADDR
        tax                 ; 8 x 256 bytes: both nametables with attributes
        ldy #8
@loop:  sta PPU_DATA
        inx
        bne @loop
        dey
        bne @loop
        rts

draw_stars:
        ldx #0
@next:  lda stars+1,x
        sta PPU_ADDR
        lda stars,x
        sta PPU_ADDR
        lda stars+2,x
        sta PPU_DATA
        inx
        inx
        inx
        cpx #stars_end - stars
        bne @next
        rts

; Each letter is 5 x 7 blocks, one tile per block, letters 6 columns apart.
draw_title:
        lda #0
        sta row_index
@row:   ldx #63
        lda #0
@blank: sta row_buffer,x
        dex
        bpl @blank
        lda #0
        sta letter
@letter:
        lda letter          ; glyph byte = glyphs + letter * 7 + row
        asl a
        asl a
        asl a
        sec
        sbc letter
        clc
        adc row_index
        tax
        lda glyphs,x
        sta glyph_bits
        lda letter          ; first column = TITLE_COLUMN + letter * 6
        asl a
        adc letter
        asl a
        adc #TITLE_COLUMN
        sta column
        ldy #5
@bit:   asl glyph_bits
        bcc @skip
        ldx column
        lda #TILE_BLOCK
        sta row_buffer,x
@skip:  inc column
        dey
        bne @bit
        inc letter
        lda letter
        cmp #LETTERS
        bne @letter

        ; nametable address of the row: $2000 + (TITLE_ROW + row) * 32
        lda row_index
        clc
        adc #TITLE_ROW
        sta pointer
        lda #0
        sta pointer+1
        ldx #5
@times32:
        asl pointer
        rol pointer+1
        dex
        bne @times32
        lda pointer+1
        ora #$20
        sta PPU_ADDR
        lda pointer
        sta PPU_ADDR
        ldx #0
@left:  lda row_buffer,x
        sta PPU_DATA
        inx
        cpx #32
        bne @left
        lda pointer+1
        ora #$24
        sta PPU_ADDR
        lda pointer
        sta PPU_ADDR
@right: lda row_buffer,x
        sta PPU_DATA
        inx
        cpx #64
        bne @right

        inc row_index
        lda row_index
        cmp #TITLE_ROWS
        beq @done
        jmp @row
@done:  rts

; After the strobe, eight reads of $4016 give A, B, Select, Start, Up, Down,
; Left, Right in bit 0.
read_joypad:
        lda #1
        sta JOYPAD1
        lda #0
        sta JOYPAD1
        ldx #8
@next:  lda JOYPAD1
        lsr a
        rol buttons
        dex
        bne @next
        rts

move_ball:
        lda buttons
        and #BUTTON_UP
        beq @down
        lda ball_y
        cmp #16
        bcc @down
        dec ball_y
@down:  lda buttons
        and #BUTTON_DOWN
        beq @left
        lda ball_y
        cmp #206
        bcs @left
        inc ball_y
@left:  lda buttons
        and #BUTTON_LEFT
        beq @right
        lda ball_x
        beq @right
        dec ball_x
@right: lda buttons
        and #BUTTON_RIGHT
        beq @done
        lda ball_x
        cmp #240
        bcs @done
        inc ball_x
@done:  rts

; Four sprites make the 16 x 16 ball; A and B pick one of four palettes.
place_ball:
        lda #0
        bit buttons
        bpl @noA
        ora #1
@noA:   bvc @noB
        ora #2
@noB:   sta oam+2
        sta oam+6
        sta oam+10
        sta oam+14
        ldx ball_y
        dex                 ; a sprite shows one line below its Y
        stx oam+0
        stx oam+4
        txa
        clc
        adc #8
        sta oam+8
        sta oam+12
        lda #BALL_TILE
        sta oam+1
        lda #BALL_TILE+1
        sta oam+5
        lda #BALL_TILE+2
        sta oam+9
        lda #BALL_TILE+3
        sta oam+13
        lda ball_x
        sta oam+3
        sta oam+11
        clc
        adc #8
        sta oam+7
        sta oam+15
        rts

advance_scroll:
        inc scroll_x
        bne @done
        lda scroll_page
        eor #1
        sta scroll_page
@done:  rts

play_music:
        dec music_timer
        beq @row
        rts
@row:   lda #ROW_FRAMES
        sta music_timer
        ldx music_row

        lda song_square1,x
        beq @square2
        cmp #REST
        bne @lead
        lda #%10110000      ; constant volume 0
        sta SQ1_VOL
        jmp @square2
@lead:  tay
        lda #%10000100      ; duty 1/2, decaying envelope
        sta SQ1_VOL
        lda periods_lo-1,y
        sta SQ1_LO
        lda periods_hi-1,y
        ora #%00001000      ; length 127
        sta SQ1_HI

@square2:
        lda song_square2,x
        beq @triangle
        cmp #REST
        bne @harmony
        lda #%10110000
        sta SQ2_VOL
        jmp @triangle
@harmony:
        tay
        lda #%01110111      ; duty 1/4, held at volume 7
        sta SQ2_VOL
        lda periods_lo-1,y
        sta SQ2_LO
        lda periods_hi-1,y
        ora #%00001000
        sta SQ2_HI

@triangle:
        lda song_triangle,x
        beq @next
        tay
        lda #$40            ; sounds for 64 quarter frames
        sta TRI_LINEAR
        lda periods_lo-1,y
        sta TRI_LO
        lda periods_hi-1,y
        ora #%00001000
        sta TRI_HI

@next:  inx
        cpx #SONG_ROWS
        bne @store
        ldx #0
@store: stx music_row
        rts

.segment "RODATA"

palettes:
        .byte $0F, $21, $30, $11    ; title blocks and stars
        .byte $0F, $21, $30, $11
        .byte $0F, $21, $30, $11
        .byte $0F, $21, $30, $11
        .byte $0F, $28, $0F, $17    ; ball: yellow
        .byte $0F, $2A, $0F, $1A    ; green (A)
        .byte $0F, $24, $0F, $14    ; pink (B)
        .byte $0F, $2C, $0F, $1C    ; cyan (A and B)

; "Varnix", 7 rows of 5 blocks per letter, the leftmost block in bit 7.
glyphs:
; V
        .byte %10001000  ; X...X
        .byte %10001000  ; X...X
        .byte %10001000  ; X...X
        .byte %10001000  ; X...X
        .byte %01010000  ; .X.X.
        .byte %01010000  ; .X.X.
        .byte %00100000  ; ..X..
; a
        .byte %00000000  ; .....
        .byte %00000000  ; .....
        .byte %01110000  ; .XXX.
        .byte %00001000  ; ....X
        .byte %01111000  ; .XXXX
        .byte %10001000  ; X...X
        .byte %01111000  ; .XXXX
; r
        .byte %00000000  ; .....
        .byte %00000000  ; .....
        .byte %10110000  ; X.XX.
        .byte %11001000  ; XX..X
        .byte %10000000  ; X....
        .byte %10000000  ; X....
        .byte %10000000  ; X....
; n
        .byte %00000000  ; .....
        .byte %00000000  ; .....
        .byte %11110000  ; XXXX.
        .byte %10001000  ; X...X
        .byte %10001000  ; X...X
        .byte %10001000  ; X...X
        .byte %10001000  ; X...X
; i
        .byte %00100000  ; ..X..
        .byte %00000000  ; .....
        .byte %01100000  ; .XX..
        .byte %00100000  ; ..X..
        .byte %00100000  ; ..X..
        .byte %00100000  ; ..X..
        .byte %01110000  ; .XXX.
; x
        .byte %00000000  ; .....
        .byte %00000000  ; .....
        .byte %10001000  ; X...X
        .byte %01010000  ; .X.X.
        .byte %00100000  ; ..X..
        .byte %01010000  ; .X.X.
        .byte %10001000  ; X...X

; Nametable address and tile of each star.
stars:
        .word $2004
        .byte 2
        .word $200A
        .byte 2
        .word $2046
        .byte 2
        .word $204A
        .byte 3
        .word $206A
        .byte 2
        .word $20AC
        .byte 2
        .word $20B2
        .byte 3
        .word $20E7
        .byte 3
        .word $20FA
        .byte 3
        .word $2114
        .byte 2
        .word $229B
        .byte 3
        .word $22DA
        .byte 3
        .word $22E5
        .byte 3
        .word $22F5
        .byte 2
        .word $22FB
        .byte 3
        .word $230B
        .byte 2
        .word $230E
        .byte 3
        .word $2327
        .byte 3
        .word $2328
        .byte 3
        .word $235C
        .byte 2
        .word $2430
        .byte 2
        .word $2448
        .byte 3
        .word $247C
        .byte 3
        .word $2493
        .byte 2
        .word $24AD
        .byte 3
        .word $24BB
        .byte 3
        .word $24C3
        .byte 3
        .word $24E6
        .byte 2
        .word $24E7
        .byte 2
        .word $24EE
        .byte 2
        .word $2502
        .byte 3
        .word $250F
        .byte 2
        .word $2518
        .byte 3
        .word $268F
        .byte 2
        .word $2692
        .byte 2
        .word $26A1
        .byte 2
        .word $26A3
        .byte 2
        .word $26C6
        .byte 2
        .word $26EE
        .byte 3
        .word $26F3
        .byte 3
        .word $271E
        .byte 2
        .word $272D
        .byte 2
        .word $274F
        .byte 2
        .word $2751
        .byte 2
        .word $2769
        .byte 3
        .word $277A
        .byte 3
        .word $279B
        .byte 3
        .word $27AA
        .byte 2

stars_end:

; Timer periods of the square channels from C2 (note 1) to C7 (note 61):
; CPU clock / (16 x frequency). The triangle, which steps through 32 levels
; instead of 16, sounds an octave lower for the same period, so its notes are
; written an octave up.
periods_lo:
        .byte $AE, $4E, $F4, $9E, $4D, $01, $B9, $75, $35, $F9, $C0, $8A
        .byte $57, $27, $FA, $CF, $A7, $81, $5D, $3B, $1B, $FC, $E0, $C5
        .byte $AC, $94, $7D, $68, $53, $40, $2E, $1D, $0D, $FE, $F0, $E2
        .byte $D6, $CA, $BE, $B4, $AA, $A0, $97, $8F, $87, $7F, $78, $71
        .byte $6B, $65, $5F, $5A, $55, $50, $4C, $47, $43, $40, $3C, $39
        .byte $35
periods_hi:
        .byte $06, $06, $05, $05, $05, $05, $04, $04, $04, $03, $03, $03
        .byte $03, $03, $02, $02, $02, $02, $02, $02, $02, $01, $01, $01
        .byte $01, $01, $01, $01, $01, $01, $01, $01, $01, $00, $00, $00
        .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
        .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
        .byte $00

; The tune, one entry per row: a note of the period table, 0 to hold, REST.
song_square1:
        .byte 37, 41, 44, 41, 46, 44, 41, 37
        .byte 39, 42, 46, 42, 44, 0, 0, 0
        .byte 41, 44, 49, 44, 46, 42, 39, 42
        .byte 44, 41, 39, 36, 37, 0, 0, REST
song_square2:
        .byte 25, 0, 0, 0, 30, 0, 0, 0
        .byte 27, 0, 0, 0, 32, 0, 0, 0
        .byte 25, 0, 0, 0, 30, 0, 0, 0
        .byte 32, 0, 0, 0, 25, 0, 0, REST
song_triangle:
        .byte 25, 0, 20, 0, 18, 0, 25, 0
        .byte 27, 0, 22, 0, 20, 0, 27, 0
        .byte 25, 0, 20, 0, 18, 0, 22, 0
        .byte 20, 0, 24, 0, 25, 0, 0, 0

.segment "VECTORS"
        .word nmi, reset, irq

.segment "CHARS"
; tile 0: blank
;   ........
;   ........
;   ........
;   ........
;   ........
;   ........
;   ........
;   ........
        .byte $00, $00, $00, $00, $00, $00, $00, $00  ; plane 0
        .byte $00, $00, $00, $00, $00, $00, $00, $00  ; plane 1
; tile 1: title block
;   22222221
;   21111113
;   21111113
;   21111113
;   21111113
;   21111113
;   21111113
;   13333333
        .byte $01, $7F, $7F, $7F, $7F, $7F, $7F, $FF  ; plane 0
        .byte $FE, $81, $81, $81, $81, $81, $81, $7F  ; plane 1
; tile 2: small star
;   ........
;   ........
;   ........
;   ....2...
;   ........
;   ........
;   ........
;   ........
        .byte $00, $00, $00, $00, $00, $00, $00, $00  ; plane 0
        .byte $00, $00, $00, $08, $00, $00, $00, $00  ; plane 1
; tile 3: bright star
;   ........
;   ........
;   ...1....
;   ..121...
;   ...1....
;   ........
;   ........
;   ........
        .byte $00, $00, $10, $28, $10, $00, $00, $00  ; plane 0
        .byte $00, $00, $00, $10, $00, $00, $00, $00  ; plane 1
; tile 4: ball, top left
;   .......3
;   ....3333
;   ...33111
;   ..311111
;   .3311221
;   .3111221
;   .3111221
;   33111111
        .byte $01, $0F, $1F, $3F, $79, $79, $79, $FF  ; plane 0
        .byte $01, $0F, $18, $20, $66, $46, $46, $C0  ; plane 1
; tile 5: ball, top right
;   3.......
;   3333....
;   11133...
;   111113..
;   1221133.
;   1221113.
;   1221113.
;   11111133
        .byte $80, $F0, $F8, $FC, $9E, $9E, $9E, $FF  ; plane 0
        .byte $80, $F0, $18, $04, $66, $62, $62, $03  ; plane 1
; tile 6: ball, bottom left
;   33111111
;   .3112111
;   .3112111
;   .3311211
;   ..311122
;   ...33111
;   ....3333
;   .......3
        .byte $FF, $77, $77, $7B, $3C, $1F, $0F, $01  ; plane 0
        .byte $C0, $48, $48, $64, $23, $18, $0F, $01  ; plane 1
; tile 7: ball, bottom right
;   11111133
;   1112113.
;   1112113.
;   1121133.
;   221113..
;   11133...
;   3333....
;   3.......
        .byte $FF, $EE, $EE, $DE, $3C, $F8, $F0, $80  ; plane 0
        .byte $03, $12, $12, $26, $C4, $18, $F0, $80  ; plane 1
