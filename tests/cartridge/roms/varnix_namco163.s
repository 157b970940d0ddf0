; Varnix board test cartridge for the Namco 163 (mapper 19). It steps the
; three program windows, the eight pattern windows and the four nametables
; through every bank of character ROM, points pattern windows and
; nametables at the console's nametable RAM (values $E0 and up) and checks
; $E800's bits that keep each pattern half on ROM, the write guard of the
; 8 KB of RAM at $6000, the chip's 128 bytes through the data port with and
; without its address moving on, the counter's read-back, and its
; interrupt: the counter's distance to $7FFF in CPU cycles after it is
; enabled, none while disabled. It reports at $6000 as well.

WRAM_PROTOCOL = 1
.include "varnix_board_test.inc"

PRG_8K     = 64             ; 512 KB
CHR_1K     = 256            ; 256 KB
ROM_BANKS  = $E0            ; below $E0 every window shows character ROM
CIRAM_0    = $E0
CIRAM_1    = $E1
N163_PORT  = $4800
COUNTER_LO = $5000
COUNTER_HI = $5800          ; bits 0-6, bit 7 the interrupt enable
COUNTER_ON = $80
NT_FIRST   = $C000          ; the nametable registers, one per 2 KB
PRG_8000   = $E000          ; bit 6 the sound off
PRG_A000   = $E800          ; bit 6 ROM on $0000-$0FFF, bit 7 on $1000-$1FFF
LOW_ROM    = $40
HIGH_ROM   = $80
GUARD      = $F800          ; bits 4-7 = 4 open the RAM, bit n closes 2 KB n
RAM_OPEN   = $40
AUTO_STEP  = $80            ; in $F800: the port's address moves on
IRQ_CYCLES = 2000
IRQ_START  = $7FFF - IRQ_CYCLES

        NES2_HEADER 19, 0, PRG_8K / 2, CHR_1K / 8, 0, 7, 0

.macro BOARD_HOME
.endmacro

.segment "RAMCODE"

; Registers by 2 KB from $8000: 0-7 the pattern windows, 8-11 the
; nametables, 12-14 the program windows.
windows_163:
        WINDOW 12, $80, PRG_8K, 1, 0
        WINDOW 13, $A0, PRG_8K, 1, 0
        WINDOW 14, $C0, PRG_8K, 1, 0
        FIXED $E0, 1, PRG_8K - 1
        WINDOW 0, $00, ROM_BANKS, 1, 0
        WINDOW 1, $04, ROM_BANKS, 1, 0
        WINDOW 2, $08, ROM_BANKS, 1, 0
        WINDOW 3, $0C, ROM_BANKS, 1, 0
        WINDOW 4, $10, ROM_BANKS, 1, 0
        WINDOW 5, $14, ROM_BANKS, 1, 0
        WINDOW 6, $18, ROM_BANKS, 1, 0
        WINDOW 7, $1C, ROM_BANKS, 1, 0
        WINDOW 8, $20, ROM_BANKS, 1, 0
        WINDOW 9, $24, ROM_BANKS, 1, 0
        WINDOW 10, $28, ROM_BANKS, 1, 0
        WINDOW 11, $2C, ROM_BANKS, 1, 0
WINDOWS_163 = (* - windows_163) / WIN_BYTES

passed_text:
        .byte "Namco 163: every bank, nametable source, RAM guard, port and the counter as wired", 0

set_bank:
        pha
        txa
        asl a
        asl a
        asl a
        ora #$80
        sta pointer + 1
        lda #0
        sta pointer
        tay
        pla
        sta (pointer), y
        rts

; The four nametable registers, from the four bytes after the jsr.
set_nametables:
        jsr inline_pointer
        ldy #0
        lda (pointer), y
        sta NT_FIRST
        iny
        lda (pointer), y
        sta NT_FIRST + $0800
        iny
        lda (pointer), y
        sta NT_FIRST + $1000
        iny
        lda (pointer), y
        sta NT_FIRST + $1800
        jmp inline_return

ack_163:
        lda #0
        sta COUNTER_HI
        pla
        rti

main:
; Step 1: every ROM bank in every window and nametable.
        inc step
        WALK windows_163, WINDOWS_163

; Step 2: nametables from the console's RAM as the registers say.
        inc step
        jsr set_nametables
        .byte CIRAM_0, CIRAM_1, CIRAM_0, CIRAM_1
        jsr write_nametable_tags
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        jsr set_nametables
        .byte CIRAM_0, CIRAM_0, CIRAM_1, CIRAM_1
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE1, NT_PAGE1
        jsr set_nametables
        .byte CIRAM_1, $FF, $FE, $05
        jsr expect_nametables
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE0, $05

; Step 3: pattern windows on the nametable RAM unless $E800 keeps their
; half on ROM.
        inc step
        lda #CIRAM_1
        sta $8000
        lda #CIRAM_0
        sta $A000
        lda #$00
        ldy #NT_TAG_OFFSET
        jsr read_ppu_at
        ldx #NT_PAGE1
        jsr expect_equal
        lda #$10
        jsr read_ppu_at
        ldx #NT_PAGE0
        jsr expect_equal
        lda #LOW_ROM
        sta PRG_A000
        EXPECT_PAGE $00, CIRAM_1
        lda #$10
        jsr read_ppu_at
        ldx #NT_PAGE0
        jsr expect_equal
        lda #HIGH_ROM
        sta PRG_A000
        EXPECT_PAGE $10, CIRAM_0
        lda #$00
        jsr read_ppu_at
        ldx #NT_PAGE1
        jsr expect_equal
        lda #0
        sta PRG_A000
        sta $8000
        sta $A000

; Step 4: the RAM's guard: open with $4x, 2 KB closed by its bit, all
; closed for any other high nibble.
        inc step
        lda #RAM_OPEN
        sta GUARD
        lda #$11
        sta $6000
        lda #$22
        sta $6800
        lda #RAM_OPEN | $01
        sta GUARD
        lda #$33
        sta $6000
        lda #$44
        sta $6800
        lda #$50 | $00
        sta GUARD
        lda #$55
        sta $6800
        lda $6000
        ldx #$11
        jsr expect_equal
        lda $6800
        ldx #$44
        jsr expect_equal
        lda #RAM_OPEN
        sta GUARD
        jsr wram_start

; Step 5: the chip's RAM through $4800, the address moving on after each
; access while $F800 bit 7 says so.
        inc step
        lda #AUTO_STEP | $10
        sta GUARD
        ldx #0
@fill:
        txa
        ora #$A0
        sta N163_PORT
        inx
        cpx #4
        bne @fill
        lda #AUTO_STEP | $10
        sta GUARD
        ldy #0
@read:
        tya
        ora #$A0
        tax
        lda N163_PORT
        jsr expect_equal
        iny
        cpy #4
        bne @read
        lda #$12
        sta GUARD
        lda N163_PORT
        ldx #$A2
        jsr expect_equal
        lda N163_PORT
        jsr expect_equal
        lda #RAM_OPEN
        sta GUARD

; Step 6: the counter reads back as written (the enable in bit 7).
        inc step
        lda #$34
        sta COUNTER_LO
        lda #$12
        sta COUNTER_HI
        lda COUNTER_LO
        ldx #$34
        jsr expect_equal
        lda COUNTER_HI
        ldx #$12
        jsr expect_equal

; Step 7: the interrupt IRQ_CYCLES cycles after the enable, none while
; disabled.
        inc step
        lda #<ack_163
        sta irq_ack
        lda #>ack_163
        sta irq_ack + 1
        lda #<IRQ_START
        sta COUNTER_LO
        lda #COUNTER_ON | >IRQ_START
        sta COUNTER_HI
        EXPECT_IRQ IRQ_CYCLES
        lda #$F0
        sta COUNTER_LO
        lda #$7F
        sta COUNTER_HI
        jsr expect_no_irq
        jmp pass

; A <- the PPU byte at A * $100 + Y.
read_ppu_at:
        sta PPU_ADDR
        sty PPU_ADDR
        lda PPU_DATA
        lda PPU_DATA
        rts

        ROM_LAYOUT PRG_8K, CHR_1K
