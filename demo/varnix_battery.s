; Varnix battery test cartridge: keeps its counts in the 8 KB of program RAM
; at $6000 that the header's battery bit asks to be kept between runs.
;
;   $6000-$6003  "VRNX" once the RAM has been set up
;   $6004        starts: 1 after the first start, 2 after the second, ...
;   $6005-$6006  frames run over all starts (low byte first)
;   $6007        the starts found at this start, before counting it
;
; A fresh RAM (no signature) starts from zero. The picture stays black.
;
; Build: ca65 varnix_battery.s && ld65 -C varnix_nrom.cfg -o varnix_battery.nes varnix_battery.o

.include "varnix_cartridge.inc"

SIGNATURE  = $6000
STARTS     = $6004
FRAMES     = $6005
FOUND      = $6007

; 16 KB of program ROM, 8 KB of character ROM, mapper 0 with horizontal
; mirroring and battery-backed program RAM, 8 KB of it.
        INES_HEADER 1, 1, $02, 1

.segment "ZEROPAGE"
.segment "BSS"

.segment "CODE"
reset:
        RESET_START         ; no NMI, nothing drawn

        ldx #3
check:  lda SIGNATURE,x
        cmp signature,x
        bne fresh
        dex
        bpl check
        jmp counted
fresh:  lda #0
        sta STARTS
        sta FRAMES
        sta FRAMES+1
        ldx #3
sign:   lda signature,x
        sta SIGNATURE,x
        dex
        bpl sign
counted:
        lda STARTS
        sta FOUND
        inc STARTS

frame:  WAIT_VBLANK
        inc FRAMES
        bne frame
        inc FRAMES+1
        jmp frame

nothing:
        rti

.segment "RODATA"
signature:
        .byte "VRNX"

.segment "VECTORS"
        .word nothing, reset, nothing

.segment "CHARS"
        .res 8192, 0
