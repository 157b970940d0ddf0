; Varnix board test cartridge for the MMC2 (PNROM, mapper 9) and, assembled
; with MMC4 defined, the MMC4 (FxROM, mapper 10). It steps the program bank
; and the four character registers through every bank, each pair of them
; while its half's latch points at it (a read of tile $FD or $FE's second
; plane through $2007 sets the latch as the PPU's own fetches do), checks
; which reads move the latches (the MMC2's left half watches row 0 of the
; tiles alone, the MMC4 every row), and switches the nametables both ways.
; The MMC4's RAM carries the $6000 report as well.

.ifdef MMC4
WRAM_PROTOCOL = 1
.endif
.include "varnix_board_test.inc"

.ifdef MMC4
PRG_8K      = 32            ; 256 KB in 16 KB banks
PRG_BANKS   = 16
PRG_UNITS   = 2
.else
PRG_8K      = 16            ; 128 KB in 8 KB banks
PRG_BANKS   = 16
PRG_UNITS   = 1
.endif
CHR_1K      = 128           ; 128 KB in 4 KB banks
CHR_BANKS   = 32
MMC_PRG     = $A000
MMC_MIRROR  = $F000
HORIZONTAL  = 1

.ifdef MMC4
        NES2_HEADER 10, 0, PRG_8K / 2, CHR_1K / 8, 0, 7, 0
.else
        NES2_HEADER 9, 0, PRG_8K / 2, CHR_1K / 8, 0, 0, 0
.endif

; The program bank of power-up is 0 and the last banks are fixed.
.macro BOARD_HOME
.endmacro

.segment "RAMCODE"

; The registers by window: $A000 the program bank; $B000/$C000 the left
; half's banks for latch $FD/$FE, $D000/$E000 the right half's; and the tile
; row whose read points the latch at the register just written.
register_page: .byte >MMC_PRG, $B0, $C0, $D0, $E0
latch_high:    .byte 0, $0F, $0F, $1F, $1F
latch_low:     .byte 0, $D8, $E8, $D8, $E8

; Both halves on their $FD registers, then on their $FE registers.
fd_windows:
        WINDOW 0, $80, PRG_BANKS, PRG_UNITS, 0
.ifdef MMC4
        FIXED $C0, 2, PRG_8K - 2
.else
        FIXED $A0, 1, PRG_8K - 3
        FIXED $C0, 1, PRG_8K - 2
        FIXED $E0, 1, PRG_8K - 1
.endif
        WINDOW 1, $00, CHR_BANKS, 4, 0
        WINDOW 3, $10, CHR_BANKS, 4, 0
FD_WINDOWS = (* - fd_windows) / WIN_BYTES
fe_windows:
        WINDOW 2, $00, CHR_BANKS, 4, 0
        WINDOW 4, $10, CHR_BANKS, 4, 0
FE_WINDOWS = (* - fe_windows) / WIN_BYTES

passed_text:
.ifdef MMC4
        .byte "MMC4: every bank, latch and nametable arrangement as wired", 0
.else
        .byte "MMC2: every bank, latch and nametable arrangement as wired", 0
.endif

set_bank:
        ldy register_page, x
        sty pointer + 1
        ldy #0
        sty pointer
        sta (pointer), y
        lda latch_high, x
        beq @done
        ldy latch_low, x
        jsr touch_ppu
@done:
        rts

; Reads the PPU at A * $100 + Y through $2007 (twice: the bytes at it and
; after it reach the board).
touch_ppu:
        sta PPU_ADDR
        sty PPU_ADDR
        lda PPU_DATA
        lda PPU_DATA
        rts

; Fails unless PPU page A shows 1 KB bank X.
expect_ppu:
        stx value
        jsr read_ppu
        ldx value
        jmp expect_equal

main:
.ifdef MMC4
        jsr wram_start
.endif
; Step 1: the program bank and the $FD registers, then the $FE registers.
        inc step
        lda #<fd_windows
        sta table
        lda #>fd_windows
        sta table + 1
        lda #FD_WINDOWS
        sta windows
        jsr walk_windows
        lda #<fe_windows
        sta table
        lda #>fe_windows
        sta table + 1
        lda #FE_WINDOWS
        sta windows
        jsr walk_windows

; Step 2: the latches pick between the registers: $B000 5, $C000 9,
; $D000 17, $E000 22 (4 KB banks).
        inc step
        lda #5
        sta $B000
        lda #9
        sta $C000
        lda #17
        sta $D000
        lda #22
        sta $E000
        lda #$0F
        ldy #$D8
        jsr touch_ppu
        lda #$1F
        ldy #$D8
        jsr touch_ppu
        lda #$00
        ldx #5 * 4
        jsr expect_ppu
        lda #$10
        ldx #17 * 4
        jsr expect_ppu
        lda #$0F
        ldy #$E8
        jsr touch_ppu
        lda #$00
        ldx #9 * 4
        jsr expect_ppu
        lda #$10
        ldx #17 * 4
        jsr expect_ppu          ; one half's read leaves the other latch
        lda #$1F
        ldy #$E8
        jsr touch_ppu
        lda #$10
        ldx #22 * 4
        jsr expect_ppu

; Step 3: a read of a later row of tile $FD (bytes 1 and 2 of its second
; plane) moves the right latch on both chips, the left one on the MMC4 only.
        inc step
        lda #$1F
        ldy #$D9
        jsr touch_ppu
        lda #$10
        ldx #17 * 4
        jsr expect_ppu
        lda #$0F
        ldy #$D9
        jsr touch_ppu
.ifdef MMC4
        ldx #5 * 4
.else
        ldx #9 * 4
.endif
        lda #$00
        jsr expect_ppu
        ; nor does a read of the first plane move it
        lda #$0F
        ldy #$E0
        jsr touch_ppu
        lda #$00
        jsr expect_ppu

; Step 4: vertical, horizontal and vertical again.
        inc step
        lda #0
        sta MMC_MIRROR
        jsr write_nametable_tags
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        lda #HORIZONTAL
        sta MMC_MIRROR
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE1, NT_PAGE1
        lda #0
        sta MMC_MIRROR
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        jmp pass

        ROM_LAYOUT PRG_8K, CHR_1K
