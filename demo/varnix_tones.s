; Varnix tone cartridge: plays test tones one after another, each for a
; fixed number of NMIs (vertical blanks, 60.1 a second), for the sound
; output to be measured. Every segment starts from a clean state: all
; channels off through $4015 and every register from $4000 to $4013 set to
; 0, then the one channel of the segment enabled and its four registers
; written in order (the fourth starts the tone).
;
; Segment i starts right after NMI S(i), counting the first NMI as 0; the
; tables of the tests that measure the sound repeat this one.
;
;   S(i)  NMIs  sound                                        registers
;   ----  ----  -------------------------------------------  ---------------------
;      0    30  silence, the console settling after start-up
;     30    60  square 1, 50% duty, volume 15, period $020:   $4000 = BF 00 20 08
;               1789772.7 / (16 x 33) = 3389.7 Hz
;     90    15  silence
;    105    60  square 1, period $008: 12429 Hz               $4000 = BF 00 08 08
;    165    15  silence
;    180    60  triangle, period $010: 1789772.7 / (32 x 17)  $4008 = FF 00 10 08
;               = 3290.0 Hz; linear counter and length held
;    240    15  silence
;    255    60  noise, fastest rate, long mode, volume 15     $400C = 3F 00 00 08
;    315    15  silence
;    330    60  square 1 sweeping up in pitch from period     $4000 = BF FB 00 09
;               $100 (435.3 Hz): every 8 half frames (66.7
;               ms) the period loses an eighth and one more
;    390    15  silence
;    405    15  square 1, period $0FD: 440.4 Hz, note on      $4000 = BF 00 FD 08
;    420    15  silence, note off
;    435    15  note on
;    450    15  note off
;    465    15  note on
;    480    15  note off
;    495    15  note on
;    510    15  note off
;    525     -  silence to the end
;
; Volume 15 is constant (no envelope), and the length counter is halted in
; every segment, so a tone lasts until the next segment's $4015 write. The
; program keeps no cycle-exact timing: everything is counted in NMIs.
;
; Build: ca65 varnix_tones.s && ld65 -C varnix_nrom.cfg -o varnix_tones.nes varnix_tones.o

.include "varnix_cartridge.inc"

; A segment row: NMIs to hold it (0: for ever), the $4015 bits to enable,
; the low byte of the channel's first register ($00 square 1, $08 triangle,
; $0C noise), and the four values for its registers.
.macro SEGMENT nmis, enable, channel, r0, r1, r2, r3
        .byte nmis, enable, channel, r0, r1, r2, r3
.endmacro
ROW_BYTES = 7

SQUARE_1    = $00
TRIANGLE    = $08
NOISE       = $0C
ENABLE_NONE = $00
ENABLE_SQ1  = $01
ENABLE_TRI  = $04
ENABLE_NOI  = $08

; 16 KB of program ROM, 8 KB of character ROM, mapper 0, no program RAM.
        INES_HEADER 1, 1, $00, 0

.segment "ZEROPAGE"
nmi_count:  .res 1          ; counted up by the NMI
remaining:  .res 1          ; NMIs left in the segment
row:        .res 1          ; offset of the segment's row

.segment "BSS"

.segment "CODE"
reset:
        RESET_START         ; no NMI and no rendering
        NO_FRAME_INTERRUPT
        WAIT_FIRST_VBLANK
        lda #0
        sta nmi_count
        sta row
        WAIT_VBLANK

        lda #$80            ; NMI at every vertical blank; the picture stays off
        sta PPU_CTRL
        jsr wait_nmi        ; NMI 0

play:   jsr start_segment
        ldx row
        lda segments,x
        beq hold            ; the last segment lasts for ever
        sta remaining
@wait:  jsr wait_nmi
        dec remaining
        bne @wait
        lda row
        clc
        adc #ROW_BYTES
        sta row
        jmp play
hold:   jmp hold

; All channels off, their registers cleared, then the row's channel
; enabled and its four registers written.
start_segment:
        lda #0
        sta APU_STATUS
        ldx #$13
@clear: sta SQ1_VOL,x
        dex
        bpl @clear
        ldx row
        lda segments+1,x
        beq @done           ; a silent segment
        sta APU_STATUS
        ldy segments+2,x    ; the channel's first register
        lda segments+3,x
        sta SQ1_VOL,y
        lda segments+4,x
        sta SQ1_VOL+1,y
        lda segments+5,x
        sta SQ1_VOL+2,y
        lda segments+6,x
        sta SQ1_VOL+3,y
@done:  rts

; Returns right after the next NMI.
wait_nmi:
        lda nmi_count
@same:  cmp nmi_count
        beq @same
        rts

nmi:    inc nmi_count
        rti

nothing:
        rti

.segment "RODATA"
; The table at the top of this file, row by row.
segments:
        SEGMENT 30, ENABLE_NONE, 0, 0, 0, 0, 0
        SEGMENT 60, ENABLE_SQ1, SQUARE_1, $BF, $00, $20, $08
        SEGMENT 15, ENABLE_NONE, 0, 0, 0, 0, 0
        SEGMENT 60, ENABLE_SQ1, SQUARE_1, $BF, $00, $08, $08
        SEGMENT 15, ENABLE_NONE, 0, 0, 0, 0, 0
        SEGMENT 60, ENABLE_TRI, TRIANGLE, $FF, $00, $10, $08
        SEGMENT 15, ENABLE_NONE, 0, 0, 0, 0, 0
        SEGMENT 60, ENABLE_NOI, NOISE, $3F, $00, $00, $08
        SEGMENT 15, ENABLE_NONE, 0, 0, 0, 0, 0
        ; sweep on, divider period 8 half frames, negate, shift 3
        SEGMENT 60, ENABLE_SQ1, SQUARE_1, $BF, $FB, $00, $09
        SEGMENT 15, ENABLE_NONE, 0, 0, 0, 0, 0
        .repeat 4
        SEGMENT 15, ENABLE_SQ1, SQUARE_1, $BF, $00, $FD, $08
        SEGMENT 15, ENABLE_NONE, 0, 0, 0, 0, 0
        .endrepeat
        SEGMENT 0, ENABLE_NONE, 0, 0, 0, 0, 0

.segment "VECTORS"
        .word nmi, reset, nothing

.segment "CHARS"
        .res 8192, 0
