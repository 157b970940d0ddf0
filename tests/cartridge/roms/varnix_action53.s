; Varnix board test cartridge for Action 53 (mapper 28) on 1 MB of program
; ROM and 32 KB of character RAM. It steps the outer bank through every
; 32 KB bank, the inner bank through its bits in each program mode with an
; outer bank size that leaves it room (32 KB mode in a 256 KB outer bank,
; $C000 fixed in 128 KB, $8000 fixed in 64 KB), tags and reads back each
; character RAM bank, and switches the four nametable arrangements and the
; one-screen bit that both bank registers carry.

.include "varnix_board_test.inc"

PRG_8K     = 128            ; 1 MB
OUTER_BANKS = PRG_8K / 4
A53_SELECT = $5000
SELECT_CHR   = $00
SELECT_INNER = $01
SELECT_MODE  = $80
SELECT_OUTER = $81
ONE_SCREEN_BIT = $10
RAM_TAG    = $C0
CHR_BANKS  = 4

; The mode register: nametables (0 one screen on the first kilobyte, 1 on
; the second, 2 vertical, 3 horizontal), program mode, outer bank size.
NT_LOWER = 0
NT_UPPER = 1
NT_VERT  = 2
NT_HORIZ = 3
PRG_32K       = 0 << 2
PRG_FIXED_8000 = 2 << 2
PRG_FIXED_C000 = 3 << 2
SIZE_32K  = 0 << 4
SIZE_64K  = 1 << 4
SIZE_128K = 2 << 4
SIZE_256K = 3 << 4

        NES2_HEADER 28, 0, PRG_8K / 2, 0, 0, 0, 9     ; 32 KB of character RAM

; `value` into register `register`, written where the ROM holds the same
; value.
.macro A53_WRITE register, value
        lda #register
        sta A53_SELECT
        lda #value
        sta IDENTITY + value
.endmacro

; 32 KB mode on the last 32 KB.
.macro BOARD_HOME
        A53_WRITE SELECT_MODE, PRG_32K | SIZE_32K
        A53_WRITE SELECT_OUTER, OUTER_BANKS - 1
.endmacro

.segment "RAMCODE"

; Register 0 the outer bank, 1 the inner bank, 2 the character bank.
select_of: .byte SELECT_OUTER, SELECT_INNER, SELECT_CHR

; 32 KB outer banks of 32 KB.
outer_windows:
        WINDOW 0, $80, OUTER_BANKS, 4, 0
OUTER_WINDOWS = (* - outer_windows) / WIN_BYTES
; Outer bank 9 of a 256 KB size: the 256 KB from 8 KB bank 32 on.
inner_32k_windows:
        WINDOW 1, $80, 8, 4, 32
INNER_32K_WINDOWS = (* - inner_32k_windows) / WIN_BYTES
; Outer bank $0B of a 128 KB size: $8000 the inner 16 KB of the 128 KB
; from bank 32, $C000 the last 16 KB of outer bank $0B.
fixed_c000_windows:
        WINDOW 1, $80, 8, 2, 32
        FIXED $C0, 2, $0B * 4 + 2
FIXED_C000_WINDOWS = (* - fixed_c000_windows) / WIN_BYTES
; Outer bank 5 of a 64 KB size: $8000 its first 16 KB, $C000 the inner
; 16 KB of the 64 KB from bank 16.
fixed_8000_windows:
        FIXED $80, 2, 5 * 4
        WINDOW 1, $C0, 4, 2, 16
FIXED_8000_WINDOWS = (* - fixed_8000_windows) / WIN_BYTES

passed_text:
        .byte "Action 53: every bank, mode and nametable arrangement as wired", 0

set_bank:
        tay
        lda select_of, x
        sta A53_SELECT
        tya
        sta IDENTITY, y
        rts

; The mode register <- A.
set_mode:
        tay
        lda #SELECT_MODE
        sta A53_SELECT
        tya
        sta IDENTITY, y
        rts

main:
; Step 1: the outer bank in 32 KB mode.
        inc step
        lda #PRG_32K | SIZE_32K
        jsr set_mode
        WALK outer_windows, OUTER_WINDOWS

; Step 2: the inner bank in each program mode.
        inc step
        A53_WRITE SELECT_OUTER, 9
        lda #PRG_32K | SIZE_256K
        jsr set_mode
        WALK inner_32k_windows, INNER_32K_WINDOWS
        A53_WRITE SELECT_OUTER, $0B
        lda #PRG_FIXED_C000 | SIZE_128K
        jsr set_mode
        WALK fixed_c000_windows, FIXED_C000_WINDOWS
        A53_WRITE SELECT_OUTER, 5
        lda #PRG_FIXED_8000 | SIZE_64K
        jsr set_mode
        WALK fixed_8000_windows, FIXED_8000_WINDOWS

; Step 3: a tag in each character RAM bank, read back.
        inc step
        ldx #CHR_BANKS - 1
@tag:
        txa
        pha
        ldx #2
        jsr set_bank
        pla
        tax
        ora #RAM_TAG
        tay
        lda #$00
        sta PPU_ADDR
        sta PPU_ADDR
        sty PPU_DATA
        dex
        bpl @tag
        lda #0
        sta bank
@check:
        ldx #2
        lda bank
        jsr set_bank
        lda bank
        ora #RAM_TAG
        tax
        lda #$00
        jsr expect_page
        inc bank
        lda bank
        cmp #CHR_BANKS
        bne @check
        lda #0
        ldx #2
        jsr set_bank

; Step 4: the four arrangements, and the one-screen bit of both bank
; registers.
        inc step
        lda #NT_VERT
        jsr set_mode
        jsr write_nametable_tags
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        lda #NT_HORIZ
        jsr set_mode
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE1, NT_PAGE1
        lda #NT_LOWER
        jsr set_mode
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE0, NT_PAGE0
        lda #NT_UPPER
        jsr set_mode
        jsr expect_nametables
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE1, NT_PAGE1
        A53_WRITE SELECT_CHR, 0
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE0, NT_PAGE0
        A53_WRITE SELECT_INNER, ONE_SCREEN_BIT
        jsr expect_nametables
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE1, NT_PAGE1
        ; outside one-screen the bit leaves the arrangement alone
        lda #NT_VERT
        jsr set_mode
        A53_WRITE SELECT_CHR, ONE_SCREEN_BIT
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        jmp pass

        ROM_LAYOUT PRG_8K, 0
