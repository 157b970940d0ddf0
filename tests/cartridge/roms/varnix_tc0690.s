; Varnix board test cartridge for the Taito TC0690 (mapper 48). Every byte
; of each ROM bank holds its bank number. It steps every program bank
; through $8000 and $8001 ($8000 bit 6 set: a bank bit on the TC0190, none
; here) with $C000 and $E000 fixed, every character bank through the 2 KB
; registers $8002/$8003 and the 1 KB ones $A000-$A003, the nametables of
; $E000 bit 6, and the line counter: latch 20 reloaded by $C001 before the
; picture starts requests on line 19, and $C003 lets the line go. The NES
; 2.0 header gives 8 KB of program RAM for the $6000 protocol.
;
; Build: ca65 -I demo varnix_tc0690.s && ld65 -C varnix_p128k_c64k.cfg -o varnix_tc0690.nes varnix_tc0690.o

.include "varnix_cartridge.inc"

RESULT    = $6000
SIGNATURE = $6001
TEXT      = $6004

LAST_BANK    = 15
SECOND_LAST  = 14
CHR_BANKS_1K = 64

; 128 KB of program ROM, 64 KB of character ROM, mapper 48 ($30); NES 2.0
; with 8 KB of program RAM (byte 10: 64 << 7 bytes).
.segment "HEADER"
        .byte "NES", $1A, 8, 8, $00, $38
        .byte 0, 0, $07, 0, 0, 0, 0, 0

.segment "TAG"
        .byte LAST_BANK

.include "varnix_board_check.inc"

.segment "RODATA"
passed_text:
        .byte "TC0690: every bank as wired, nametables at $E000, the line counter", 0
step_texts:
        .addr prg_text, chr2_text, chr1_text, mirror_text, irq_text, ack_text
prg_text:    .byte "program bank wrong", 0
chr2_text:   .byte "2 KB character bank wrong", 0
chr1_text:   .byte "1 KB character bank wrong", 0
mirror_text: .byte "nametables not as $E000 bit 6 says", 0
irq_text:    .byte "the line counter's request not on line 19", 0
ack_text:    .byte "a request after $C003", 0

.segment "CODE"

reset:
        RESET_START
        NO_FRAME_INTERRUPT
        REPORT_START
        WAIT_FIRST_VBLANK
        WAIT_VBLANK

; Step 1: every program bank at $8000 and $A000.
        inc step
        ldx #0
@prg:
        txa
        ora #$40
        sta $8000
        stx $8001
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
        bne @prg

; Step 2: every 2 KB character bank at $0000 and $0800.
        inc step
        ldx #0
@chr2:
        stx $8002
        stx $8003
        txa
        asl a
        sta expect
        lda #$00
        jsr read_ppu
        cmp expect
        bne fail_jump
        lda #$08
        jsr read_ppu
        cmp expect
        bne fail_jump
        inc expect
        lda #$0C
        jsr read_ppu
        cmp expect
        bne fail_jump
        inx
        cpx #CHR_BANKS_1K / 2
        bne @chr2

; Step 3: every 1 KB character bank at $1000-$1C00.
        inc step
        lda #0
        sta bank
@chr1:
        ldy #0
@chr1_register:
        lda bank
        sta $A000, y
        tya
        asl a
        asl a
        ora #$10
        jsr read_ppu
        cmp bank
        bne fail_jump
        iny
        cpy #4
        bne @chr1_register
        inc bank
        lda bank
        cmp #CHR_BANKS_1K
        bne @chr1
        jmp nametables

fail_jump:
        jmp fail

; Step 4: $E000 bit 6 clear vertical, set horizontal.
nametables:
        inc step
        lda #$00
        sta $E000
        ldx #$11
        ldy #$22
        jsr nametable_pattern
        cmp #%1010
        bne fail_jump
        lda #$40
        sta $E000
        ldx #$33
        ldy #$44
        jsr nametable_pattern
        cmp #%1100
        bne fail_jump

; Step 5: latch 20, reloaded while the picture is off: the pre-render
; line's clock loads 20, lines 0-19 count it down, line 19 requests.
        inc step
        WAIT_FIRST_VBLANK   ; from the start of a vertical blank, not a flag set long ago
        lda #0
        sta irqs
        lda #20
        sta $C000
        sta $C001
        sta $C002
        lda #$08            ; sprites from $1000: a rise of A12 a line
        sta PPU_CTRL
        lda #$18
        sta PPU_MASK
        cli
        jsr wait_irq
        beq fail_jump
        lda count
        sta $6100
        lda count + 1
        sta $6101
        ; Line 19's sprite fetches, 40 lines on from vertical blank: about
        ; 4633 cycles, 352 passes less the arming's; a line is 8.7 passes.
        lda count + 1
        cmp #1
        bne fail_jump
        lda count
        cmp #IRQ_PASSES_LOW
        bcc fail_jump
        cmp #IRQ_PASSES_HIGH
        bcs fail_jump

; Step 6: $C003 acknowledged and disabled: no request for a frame and more.
        inc step
        lda #0
        sta irqs
        jsr wait_irq
        bne fail_jump
        sei
        lda #0
        sta PPU_MASK
        jmp pass

IRQ_PASSES_LOW = 92
IRQ_PASSES_HIGH = 101

irq:
        pha
        inc irqs
        sta $C003
        pla
        rti

nmi:
        rti

.segment "VECTORS"
        .addr nmi, reset, irq
