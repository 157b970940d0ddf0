; Varnix board test cartridge for the Konami VRC2 and VRC4, one image per
; board: assembled with MAPPER, SUBMAPPER, LINE0 and LINE1 (the CPU address
; bits the board feeds to the chip's register lines 0 and 1) defined, with
; VRC4 for a VRC4 and VRC2A for the VRC2a (whose character banks leave out
; their lowest line). It steps both program registers (on the VRC4 in both
; layouts of the swap bit) and the eight character registers, a nibble each
; at two addresses, through every bank, switches every nametable
; arrangement and, on the VRC4, waits for the counter's interrupt counting
; lines (341/3 cycles) and counting cycles, and for none while it is off.

.include "varnix_board_test.inc"

PRG_8K   = 32               ; 256 KB
.ifdef VRC2A
CHR_1K   = 128              ; 128 KB: the banks' lowest line is left out
.else
CHR_1K   = 256              ; 256 KB
.endif
VRC_PRG0    = $8000
VRC_CONTROL = $9000         ; lines 0-1 the nametables, VRC4 line 2 the swap
VRC_PRG1    = $A000
VRC_IRQ     = $F000         ; lines: 0/1 latch nibbles, 2 control, 3 acknowledge
SWAPPED     = $02
IRQ_ENABLE  = $02
IRQ_CYCLE_MODE = $04
LINE_CLOCKS = 20            ; lines to the interrupt
LINE_LATCH  = 256 - LINE_CLOCKS
; The 20th line clock comes when three times the cycles reach 20 * 341.
LINE_CYCLES = (LINE_CLOCKS * 341 + 2) / 3
CYCLE_LATCH = $10
CYCLE_CYCLES = 256 - CYCLE_LATCH

        NES2_HEADER MAPPER, SUBMAPPER, PRG_8K / 2, CHR_1K / 8, 0, 0, 0

.macro BOARD_HOME
.endmacro

; The address offset of each register line pair 0-3.
R1 = LINE0
R2 = LINE1
R3 = LINE0 | LINE1

.segment "RAMCODE"

.macro VRC_CHR
        WINDOW 2, $00, CHR_1K, 1, 0
        WINDOW 3, $04, CHR_1K, 1, 0
        WINDOW 4, $08, CHR_1K, 1, 0
        WINDOW 5, $0C, CHR_1K, 1, 0
        WINDOW 6, $10, CHR_1K, 1, 0
        WINDOW 7, $14, CHR_1K, 1, 0
        WINDOW 8, $18, CHR_1K, 1, 0
        WINDOW 9, $1C, CHR_1K, 1, 0
.endmacro
plain_windows:
        WINDOW 0, $80, PRG_8K, 1, 0
        WINDOW 1, $A0, PRG_8K, 1, 0
        FIXED $C0, 1, PRG_8K - 2
        FIXED $E0, 1, PRG_8K - 1
        VRC_CHR
PLAIN_WINDOWS = (* - plain_windows) / WIN_BYTES
.ifdef VRC4
swapped_windows:
        FIXED $80, 1, PRG_8K - 2
        WINDOW 0, $C0, PRG_8K, 1, 0
        WINDOW 1, $A0, PRG_8K, 1, 0
        FIXED $E0, 1, PRG_8K - 1
SWAPPED_WINDOWS = (* - swapped_windows) / WIN_BYTES
.endif

line_offset: .byte 0, R1, R2, R3

passed_text:
        .byte "VRC2/VRC4: every bank, layout, nametable arrangement and the counter as wired", 0

; Registers 0 and 1 the program banks; 2-9 the character windows, window
; w's nibbles at $B000 + (w / 2) * $1000, lines 2 (w & 1) and 2 (w & 1) + 1.
set_bank:
        cpx #2
        bcs @character
        ldy #0
        sty pointer
        ldy #>VRC_PRG0
        cpx #0
        beq @program
        ldy #>VRC_PRG1
@program:
        sty pointer + 1
        ldy #0
        sta (pointer), y
        rts
@character:
.ifdef VRC2A
        asl a
.endif
        sta value
        txa
        sec
        sbc #2
        pha
        lsr a
        asl a
        asl a
        asl a
        asl a
        clc
        adc #$B0
        sta pointer + 1
        pla
        and #1
        asl a
        tax
        lda line_offset, x
        sta pointer
        ldy #0
        lda value
        sta (pointer), y        ; the low nibble
        lda line_offset + 1, x
        sta pointer
        lda value
        lsr a
        lsr a
        lsr a
        lsr a
        sta (pointer), y        ; the high nibble
        rts

.ifdef VRC4
ack_vrc4:
        lda #0
        sta VRC_IRQ + R2
        sta VRC_IRQ + R3
        pla
        rti

; The counter's latch <- A, by its two nibbles.
set_latch:
        sta VRC_IRQ
        lsr a
        lsr a
        lsr a
        lsr a
        sta VRC_IRQ + R1
        rts
.endif

main:
        lda #0
        sta VRC_CONTROL
.ifdef VRC4
        sta VRC_CONTROL + R2
        sta VRC_IRQ + R2
.endif
; Step 1: every bank in every window, and the first program register in the
; swapped layout.
        inc step
        WALK plain_windows, PLAIN_WINDOWS
.ifdef VRC4
        lda #SWAPPED
        sta VRC_CONTROL + R2
        WALK swapped_windows, SWAPPED_WINDOWS
        lda #0
        sta VRC_CONTROL + R2
.endif
; Step 2: the nametables from $9000.
        inc step
        lda #0
        sta VRC_CONTROL
        MARK_VERTICAL
        EXPECT_VERTICAL
        lda #1
        sta VRC_CONTROL
        EXPECT_HORIZONTAL
.ifdef VRC4
        lda #2
        sta VRC_CONTROL + R1
        EXPECT_LOWER
        lda #3
        sta VRC_CONTROL
        EXPECT_UPPER
.else
        ; a VRC2 has one nametable bit
        lda #2
        sta VRC_CONTROL
        EXPECT_VERTICAL
.endif
.ifdef VRC4
; Step 3: the counter's interrupt by lines, by cycles, and none while off.
        inc step
        lda #<ack_vrc4
        sta irq_ack
        lda #>ack_vrc4
        sta irq_ack + 1
        lda #LINE_LATCH
        jsr set_latch
        lda #IRQ_ENABLE
        sta VRC_IRQ + R2
        EXPECT_IRQ LINE_CYCLES
        lda #CYCLE_LATCH
        jsr set_latch
        lda #IRQ_ENABLE | IRQ_CYCLE_MODE
        sta VRC_IRQ + R2
        EXPECT_IRQ CYCLE_CYCLES
        lda #IRQ_CYCLE_MODE
        sta VRC_IRQ + R2
        jsr expect_no_irq
.endif
        jmp pass

        ROM_LAYOUT PRG_8K, CHR_1K
