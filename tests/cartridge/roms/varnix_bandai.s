; Varnix board test cartridge for Bandai's FCG and LZ93D50 (mapper 16 with
; an iNES header: both register ranges; with BANDAI_159 defined, mapper 159,
; the LZ93D50 alone). Every byte of each ROM bank holds its bank number. It
; steps every 16 KB program bank through $x8 with $C000 fixed, every
; character bank through each of $x0-$x7, the four nametable arrangements
; of $x9, and the counter: the LZ93D50's latch copied by $800A, the FCG's
; counter written at $600B/$600C (mapper 159: writes there reach nothing).
; Then the EEPROM as a game keeps its save there: the byte at $10 is read,
; counted up and written back (BOOTS, $F4, holds what it read back), so a
; second run with the same .sav finds one more. The board has no program
; RAM: the result is in zero page, RESULT ($F0):
; $80 while running, $00 when all is well, else the failed step; $F1-$F2
; the loop passes the counter's interrupt took; PASS_MARK ($F3) $A5 once
; all is well.
;
; Build: ca65 -I demo varnix_bandai.s && ld65 -C varnix_p128k_c64k.cfg -o varnix_bandai.nes varnix_bandai.o

.include "varnix_cartridge.inc"

RESULT = $F0
PASSES = $F1
PASS_MARK = $F3
BOOTS = $F4

EEPROM_LINES = $800D
SCL = $20
SDA = $40
READ_ENABLE = $80
EEPROM_DATA = $6000          ; bit 4
SAVE_ADDRESS = $10

LAST_BANK    = 15
SECOND_LAST  = 14
CHR_BANKS_1K = 64
PRG_BANKS_16K = 8

; 128 KB of program ROM, 64 KB of character ROM; the battery bit (the
; EEPROM). Mapper 16: $00/$10; mapper 159: $F0/$90.
.segment "HEADER"
.ifdef BANDAI_159
        .byte "NES", $1A, 8, 8, $F2, $90
.else
        .byte "NES", $1A, 8, 8, $02, $10
.endif
        .byte 0, 0, 0, 0, 0, 0, 0, 0

.segment "TAG"
        .byte LAST_BANK

.include "varnix_board_check.inc"

.segment "CODE"

reset:
        RESET_START
        NO_FRAME_INTERRUPT
        REPORT_START
        WAIT_FIRST_VBLANK
        WAIT_VBLANK

; Step 1: every 16 KB bank at $8000 through $8008; $C000 stays.
        inc step
        ldx #0
@prg:
        stx $8008
        txa
        asl a
        cmp $8000
        bne fail_jump
        ora #1
        cmp $A000
        bne fail_jump
        lda $C000
        cmp #SECOND_LAST
        bne fail_jump
        inx
        cpx #PRG_BANKS_16K
        bne @prg

; Step 2: $6008 moves the bank on the FCG's range; mapper 159 ignores it.
        inc step
        lda #2
        sta $8008
        lda #5
        sta $6008
.ifdef BANDAI_159
        lda #4
.else
        lda #10
.endif
        cmp $8000
        bne fail_jump

; Step 3: every character bank through every register.
        inc step
        lda #0
        sta bank
@chr_bank:
        ldy #0
@chr_register:
        lda bank
        sta $8000, y
        tya
        asl a
        asl a
        jsr read_ppu
        cmp bank
        bne fail_jump
        iny
        cpy #8
        bne @chr_register
        inc bank
        lda bank
        cmp #CHR_BANKS_1K
        bne @chr_bank
        jmp nametables

fail_jump:
        jmp fail

; Step 4: vertical, horizontal, then one screen each of the two kilobytes.
nametables:
        inc step
        lda #0
        sta $8009
        ldx #$11
        ldy #$22
        jsr nametable_pattern
        cmp #%1010
        bne fail_jump
        lda #1
        sta $8009
        ldx #$33
        ldy #$44
        jsr nametable_pattern
        cmp #%1100
        bne fail_jump
        lda #2
        sta $8009
        lda #$20
        ldx #$55
        jsr write_ppu
        lda #3
        sta $8009
        lda #$20
        ldx #$66
        jsr write_ppu
        lda #2
        sta $8009
        lda #$2C
        jsr read_ppu
        cmp #$55
        bne fail_jump
        lda #3
        sta $8009
        lda #$24
        jsr read_ppu
        cmp #$66
        bne fail_jump

        jmp counters

fail_near:
        jmp fail

counters:
; Step 5: the LZ93D50's latch of 1000 cycles, copied and enabled by $800A.
        inc step
        lda #<1000
        sta $800B
        lda #>1000
        sta $800C
        lda #0
        sta irqs
        lda #1
        sta $800A
        cli
        jsr wait_irq
        beq fail_near
        lda count
        sta PASSES
        lda count + 1
        sta PASSES + 1
        ; 1000 cycles at 13 a pass, less the arming's.
        lda count + 1
        bne fail_near
        lda count
        cmp #70
        bcc fail_near
        cmp #80
        bcs fail_near

; Step 6: the acknowledgement let the line go: no second interrupt while
; the counter is off.
        inc step
        lda #0
        sta irqs
        jsr wait_irq
        bne fail_near

.ifndef BANDAI_159
; Step 7: the FCG's counter written directly at $600B/$600C.
        inc step
        lda #<500
        sta $600B
        lda #>500
        sta $600C
        lda #1
        sta $600A
        jsr wait_irq
        beq fail_near
        lda count + 1
        bne fail_near
        lda count
        cmp #33
        bcc fail_near
        cmp #40
        bcs fail_near
.endif

        jmp save

fail_save:
        jmp fail

; Step 8: the save byte read, counted up, written and read back.
save:
        inc step
        sei
        jsr read_save
        bcs fail_save
        clc
        adc #1
        sta expect
        jsr i2c_start
.ifndef BANDAI_159
        lda #$A0
        jsr i2c_send
        bcs fail_save
.endif
        lda #SAVE_ADDRESS    ; the X24C01's R/W bit (bit 7, sent last) clear
        jsr i2c_send
        bcs fail_save
        lda expect
        jsr i2c_send
        bcs fail_save
        jsr i2c_stop
        jsr read_save
        bcs fail_save
        sta BOOTS
        cmp expect
        bne fail_save
        jmp pass

; A <- the save byte; C set when the chip did not answer.
read_save:
        jsr i2c_start
.ifdef BANDAI_159
        lda #SAVE_ADDRESS | $80   ; address, then R/W set
        jsr i2c_send
        bcs @done
.else
        lda #$A0
        jsr i2c_send
        bcs @done
        lda #SAVE_ADDRESS
        jsr i2c_send
        bcs @done
        jsr i2c_start             ; a repeated start turns it into a read
        lda #$A1
        jsr i2c_send
        bcs @done
.endif
        sec                       ; one byte: no acknowledge from us
        jsr i2c_receive
        pha
        jsr i2c_stop
        pla
        clc
@done:
        rts

; The lines: A -> $800D.
put_lines:
        sta EEPROM_LINES
        rts

; A start: SDA falls while SCL is high.
i2c_start:
        lda #SCL | SDA
        jsr put_lines
        lda #SCL
        jsr put_lines
        lda #0
        jmp put_lines

; A stop: SDA rises while SCL is high.
i2c_stop:
        lda #0
        jsr put_lines
        lda #SCL
        jsr put_lines
        lda #SCL | SDA
        jmp put_lines

; Sends A (the 24C02 highest bit first, the X24C01 lowest first); C <- the
; acknowledge clock's SDA: clear when the chip answered.
i2c_send:
        sta bank
        ldx #8
@bit:
.ifdef BANDAI_159
        lsr bank
.else
        asl bank
.endif
        lda #0
        bcc @low
        lda #SDA
@low:
        jsr put_lines
        ora #SCL
        jsr put_lines
        and #SDA
        jsr put_lines
        dex
        bne @bit
        lda #SDA | READ_ENABLE
        jsr put_lines
        ora #SCL
        jsr put_lines
        lda EEPROM_DATA
        and #$10
        cmp #$10
        lda #SDA | READ_ENABLE
        jmp put_lines

; A <- a byte from the chip; C set on entry: no acknowledge (the last byte).
i2c_receive:
        php
        ldx #8
@bit:
        lda #SDA | READ_ENABLE
        jsr put_lines
        ora #SCL
        jsr put_lines
        lda EEPROM_DATA
        and #$10
        cmp #$10
.ifdef BANDAI_159
        ror bank
.else
        rol bank
.endif
        dex
        bne @bit
        lda #SDA | READ_ENABLE
        jsr put_lines
        plp
        lda #0
        bcc @acknowledge
        lda #SDA
@acknowledge:
        jsr put_lines
        ora #SCL
        jsr put_lines
        and #SDA
        jsr put_lines
        lda bank
        rts

; The counter's interrupt: counted, acknowledged and stopped.
irq:
        pha
        inc irqs
        lda #0
        sta $800A
        sta $600A
        pla
        rti

nmi:
        rti

passed_text:
step_texts:

.segment "VECTORS"
        .addr nmi, reset, irq
