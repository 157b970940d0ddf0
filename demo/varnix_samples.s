; Varnix sample cartridge: a short tune played on the delta-modulation
; channel alone, a bass line from a looped triangle-wave sample and a drum
; from a one-shot noise sample. Both samples start at $C000, in different
; 8 KB banks of the MMC3: the bank switched in before each note decides
; which one plays. The backdrop shows what plays: violet for the bass, light
; grey while the drum sounds, dark grey once the drum's end interrupt came.
;
; The bass pitch is the channel's rate: one period of the wave is 64 bits,
; so rate 0 (428 cycles a bit) plays C2 at 65 Hz and rate 7 (214) C3.
;
; Build: ca65 varnix_samples.s && ld65 -C varnix_samples.cfg -o varnix_samples.nes varnix_samples.o

.include "varnix_cartridge.inc"

MMC3_SELECT = $8000
MMC3_DATA  = $8001
MMC3_MIRROR = $A000
MMC3_IRQ_OFF = $E000

PROGRAM_MODE_1 = $40        ; $C000-$DFFF from R6, $8000 fixed
SELECT_R6  = 6
BASS_BANK  = 0
DRUM_BANK  = 1
SAMPLE_AT_C000 = 0          ; $4012: $C000 + 64 x 0
BASS_LENGTH = 2             ; $4013: 33 bytes
DRUM_LENGTH = 16            ; 257 bytes
LOOP       = $40
IRQ_ON     = $80
DMC_ON     = $10

ROW_FRAMES = 8
SONG_ROWS  = 16
REST       = $FF
DRUM       = $FE            ; in the tune; any other value is a bass rate

VIOLET     = $23
LIGHT_GREY = $3D
DARK_GREY  = $2D

; 32 KB of program ROM, 8 KB of character ROM, mapper 4 with horizontal
; mirroring, no program RAM.
        INES_HEADER 2, 1, $40, 0

; Bank 0: one triangle period is four bytes of rises and four of falls,
; +64 and -64 in steps of 2. Four periods and one byte of alternating bits,
; which moves the level by 2 and back.
.segment "BASS"
bass:
.repeat 4
        .byte $FF, $FF, $FF, $FF, $00, $00, $00, $00
.endrep
        .byte $55

; Bank 1: 257 bytes of noise from an 8-bit linear congruential sequence.
.segment "DRUM"
drum:
seed .set 7
.repeat 257
seed .set (seed * 5 + 17) & $FF
        .byte seed
.endrep

.segment "ZEROPAGE"
frame_ready: .res 1         ; set by the NMI
backdrop:    .res 1         ; colour shown from the next vertical blank
music_timer: .res 1
music_row:   .res 1

.segment "CODE"

reset:
        RESET_START         ; rendering off: the picture is the backdrop
        sta DMC_FREQ        ; no sample interrupt until a drum asks for one
        sta APU_STATUS
        sta MMC3_IRQ_OFF
        sta MMC3_MIRROR
        NO_FRAME_INTERRUPT
        WAIT_FIRST_VBLANK
        WAIT_VBLANK

        lda #PROGRAM_MODE_1 | SELECT_R6
        sta MMC3_SELECT
        lda #DARK_GREY
        sta backdrop
        lda #1
        sta music_timer
        lda #0
        sta music_row
        sta frame_ready
        lda #%10000000      ; NMI on
        sta PPU_CTRL
        cli                 ; the drum's end comes as an interrupt

main:
        lda frame_ready
        beq main
        lda #0
        sta frame_ready
        jsr play_music
        jmp main

nmi:
        pha
        bit PPU_STATUS
        lda #$3F
        sta PPU_ADDR
        lda #$00
        sta PPU_ADDR
        lda backdrop
        sta PPU_DATA
        lda #$00            ; the address away from the palette again
        sta PPU_ADDR
        sta PPU_ADDR
        inc frame_ready
        pla
        rti

; The sample interrupt: only the drum asks for one. A $4015 write
; acknowledges it; the bass is not playing then, so nothing stops.
irq:
        pha
        lda #0
        sta APU_STATUS
        lda #DARK_GREY
        sta backdrop
        pla
        rti

play_music:
        dec music_timer
        bne @done
        lda #ROW_FRAMES
        sta music_timer
        ldx music_row
        lda song,x
        cmp #REST
        beq @rest
        cmp #DRUM
        beq @drum
        jsr play_bass
        jmp @next
@drum:  jsr play_drum
        jmp @next
@rest:  lda #0
        sta APU_STATUS      ; the level holds: silence
        lda #DARK_GREY
        sta backdrop
@next:  inx
        cpx #SONG_ROWS
        bne @keep
        ldx #0
@keep:  stx music_row
@done:  rts

; A: the rate of the note.
play_bass:
        ora #LOOP
        ldy #0
        sty APU_STATUS      ; stop what plays, so the next start restarts
        sta DMC_FREQ
        lda #32             ; the wave swings between 32 and 96
        sta DMC_RAW
        lda #BASS_BANK
        sta MMC3_DATA
        lda #SAMPLE_AT_C000
        sta DMC_START
        lda #BASS_LENGTH
        sta DMC_LEN
        lda #DMC_ON
        sta APU_STATUS
        lda #VIOLET
        sta backdrop
        rts

play_drum:
        ldy #0
        sty APU_STATUS
        lda #IRQ_ON | $0F   ; fastest rate, no loop: about 62 ms
        sta DMC_FREQ
        lda #64
        sta DMC_RAW
        lda #DRUM_BANK
        sta MMC3_DATA
        lda #SAMPLE_AT_C000
        sta DMC_START
        lda #DRUM_LENGTH
        sta DMC_LEN
        lda #DMC_ON
        sta APU_STATUS
        lda #LIGHT_GREY
        sta backdrop
        rts

.segment "RODATA"
; Rates: 0 C2, 1 D2, 2 E2, 3 F2, 4 G2, 5 A2, 6 B2, 7 C3.
song:
        .byte 0, 0, DRUM, 4
        .byte 5, DRUM, 3, 3
        .byte DRUM, 7, 4, DRUM
        .byte 2, 1, DRUM, REST

.segment "VECTORS"
        .word nmi, reset, irq
