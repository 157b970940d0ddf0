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
; Build: ca65 varnix_battery.s && ld65 -C varnix_battery.cfg -o varnix_battery.nes varnix_battery.o

PPU_CTRL   = $2000
PPU_MASK   = $2001
PPU_STATUS = $2002

SIGNATURE  = $6000
STARTS     = $6004
FRAMES     = $6005
FOUND      = $6007

.segment "HEADER"
        .byte "NES", $1A
        .byte 1             ; 16 KB program ROM
        .byte 1             ; 8 KB character ROM
        .byte $02           ; mapper 0, horizontal mirroring, battery-backed program RAM
        .byte $00
        .byte 1, 0          ; 8 KB program RAM, NTSC
        .byte 0, 0, 0, 0, 0, 0

.segment "ZEROPAGE"
.segment "BSS"

.segment "CODE"
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #0
        sta PPU_CTRL        ; no NMI
        sta PPU_MASK        ; nothing drawn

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

frame:  bit PPU_STATUS      ; wait for the next vertical blank
        bpl frame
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
