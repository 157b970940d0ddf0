; Varnix board test cartridge for the Sunsoft-4 (mapper 68). It steps the
; 16 KB program bank and the four 2 KB character banks through every bank,
; switches the four arrangements of the console's nametable RAM, then takes
; the nametables from character ROM: the two 1 KB banks at $C000 and $D000
; (bit 7 set: the upper 128 KB) through every bank, in two arrangements,
; with writes to them lost. It reports at $6000 as well.

WRAM_PROTOCOL = 1
.include "varnix_board_test.inc"

PRG_8K   = 32               ; 256 KB in 16 KB banks
CHR_1K   = 256              ; 256 KB in 2 KB banks
SUN4_NT0     = $C000
SUN4_NT1     = $D000
SUN4_CONTROL = $E000        ; bits 0-1 the arrangement, bit 4 from ROM
SUN4_PRG     = $F000
FROM_ROM     = $10
RAM_ON       = $10          ; in $F000
UPPER_HALF   = 128          ; the 1 KB banks the nametables reach

        NES2_HEADER 68, 0, PRG_8K / 2, CHR_1K / 8, 0, 7, 0

.macro BOARD_HOME
.endmacro

.segment "RAMCODE"

windows_sun4:
        WINDOW 4, $80, PRG_8K / 2, 2, 0
        FIXED $C0, 2, PRG_8K - 2
        WINDOW 0, $00, CHR_1K / 2, 2, 0
        WINDOW 1, $08, CHR_1K / 2, 2, 0
        WINDOW 2, $10, CHR_1K / 2, 2, 0
        WINDOW 3, $18, CHR_1K / 2, 2, 0
WINDOWS_SUN4 = (* - windows_sun4) / WIN_BYTES
; Vertical from ROM: $2000 shows the $C000 bank, $2400 the $D000 bank.
nametable_windows:
        WINDOW 5, $20, UPPER_HALF, 1, UPPER_HALF
        WINDOW 6, $24, UPPER_HALF, 1, UPPER_HALF
NAMETABLE_WINDOWS = (* - nametable_windows) / WIN_BYTES

register_low:  .byte 0, 0, 0, 0, 0, 0, 0
register_high: .byte $80, $90, $A0, $B0, >SUN4_PRG, >SUN4_NT0, >SUN4_NT1

passed_text:
        .byte "Sunsoft-4: every bank and nametable source as wired", 0

        STORE_REGISTER_ROUTINE

; The program register keeps the RAM on.
set_bank:
        cpx #4
        bne @store
        ora #RAM_ON
@store:
        jmp store_register

main:
        lda #RAM_ON
        sta SUN4_PRG
        jsr wram_start
        lda #0
        sta SUN4_CONTROL
; Step 1: every bank in every window.
        inc step
        WALK windows_sun4, WINDOWS_SUN4
; Step 2: the console's nametable RAM in the four arrangements.
        inc step
        MARK_VERTICAL
        EXPECT_VERTICAL
        lda #1
        sta SUN4_CONTROL
        EXPECT_HORIZONTAL
        lda #2
        sta SUN4_CONTROL
        EXPECT_LOWER
        lda #3
        sta SUN4_CONTROL
        EXPECT_UPPER
; Step 3: the nametables from character ROM, every bank of its upper half.
        inc step
        lda #FROM_ROM
        sta SUN4_CONTROL
        WALK nametable_windows, NAMETABLE_WINDOWS
        ; horizontal: $2000/$2400 the $C000 bank, $2800/$2C00 the $D000 one
        lda #3
        sta SUN4_NT0
        lda #4
        sta SUN4_NT1
        lda #FROM_ROM | 1
        sta SUN4_CONTROL
        EXPECT_PAGE $24, UPPER_HALF + 3
        EXPECT_PAGE $28, UPPER_HALF + 4
        EXPECT_PAGE $2C, UPPER_HALF + 4
        PPU_POKE $28, $55
        EXPECT_PAGE $28, UPPER_HALF + 4
        ; back on the RAM, its tags are still there
        lda #0
        sta SUN4_CONTROL
        EXPECT_VERTICAL
        jmp pass

        ROM_LAYOUT PRG_8K, CHR_1K
