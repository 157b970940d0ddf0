; Varnix board test cartridge for mapper 210: assembled with N340 defined,
; the Namco 340 (NES 2.0 submapper 2), else the Namco 175 (submapper 1). It
; steps the eight 1 KB character windows and the three program windows
; through every bank, then the 175's RAM at $6000 with and without $C000's
; enable (it reports at $6000 as well) and its header's nametables, or the
; 340's four nametable arrangements from $E000 bits 6-7.

.ifndef N340
WRAM_PROTOCOL = 1
.endif
.include "varnix_board_test.inc"

PRG_8K     = 64             ; 512 KB
CHR_1K     = 256            ; 256 KB
RAM_ENABLE = $C000
PRG_8000   = $E000          ; bits 6-7: the 340's nametables
NT_ONE_LOWER = $00
NT_VERT      = $40
NT_HORIZ     = $80
NT_ONE_UPPER = $C0
RAM_VALUE  = $3C

.ifdef N340
        NES2_HEADER 210, 2, PRG_8K / 2, CHR_1K / 8, 0, 0, 0
.else
        NES2_HEADER 210, 1, PRG_8K / 2, CHR_1K / 8, 1, 7, 0    ; vertical
.endif

.macro BOARD_HOME
.endmacro

.segment "RAMCODE"

; Registers by 2 KB from $8000: 0-7 the character windows, 12-14 the
; program windows.
windows_210:
        WINDOW 12, $80, PRG_8K, 1, 0
        WINDOW 13, $A0, PRG_8K, 1, 0
        WINDOW 14, $C0, PRG_8K, 1, 0
        FIXED $E0, 1, PRG_8K - 1
        WINDOW 0, $00, CHR_1K, 1, 0
        WINDOW 1, $04, CHR_1K, 1, 0
        WINDOW 2, $08, CHR_1K, 1, 0
        WINDOW 3, $0C, CHR_1K, 1, 0
        WINDOW 4, $10, CHR_1K, 1, 0
        WINDOW 5, $14, CHR_1K, 1, 0
        WINDOW 6, $18, CHR_1K, 1, 0
        WINDOW 7, $1C, CHR_1K, 1, 0
WINDOWS_210 = (* - windows_210) / WIN_BYTES

passed_text:
.ifdef N340
        .byte "Namco 340: every bank and nametable arrangement as wired", 0
.else
        .byte "Namco 175: every bank and the RAM's enable as wired", 0
.endif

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

main:
; Step 1: every bank in every window.
        inc step
        WALK windows_210, WINDOWS_210

.ifdef N340
; Step 2: the four arrangements of $E000 bits 6-7.
        inc step
        lda #NT_VERT
        sta PRG_8000
        jsr write_nametable_tags
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        lda #NT_HORIZ
        sta PRG_8000
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE1, NT_PAGE1
        lda #NT_ONE_LOWER
        sta PRG_8000
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE0, NT_PAGE0
        lda #NT_ONE_UPPER | 3
        sta PRG_8000
        jsr expect_nametables
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE1, NT_PAGE1
        EXPECT_PAGE $80, 3
.else
; Step 2: the RAM answers only while $C000 bit 0 is set; disabled it
; drives nothing (what a read sees is the bus's, not the written byte) and
; drops writes.
        inc step
        lda #RAM_VALUE
        sta $6000
        lda $6000
        cmp #RAM_VALUE
        bne @closed
        ldx #<~RAM_VALUE
        jmp fail_with
@closed:
        lda #1
        sta RAM_ENABLE
        lda #RAM_VALUE
        sta $6000
        lda $6000
        ldx #RAM_VALUE
        jsr expect_equal
        lda #0
        sta RAM_ENABLE
        lda #<~RAM_VALUE
        sta $6000
        lda #1
        sta RAM_ENABLE
        lda $6000
        ldx #RAM_VALUE
        jsr expect_equal
        jsr wram_start
; Step 3: the header's vertical nametables, whatever $E000 bits 6-7 say.
        inc step
        jsr write_nametable_tags
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        lda #NT_HORIZ
        sta PRG_8000
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
.endif
        jmp pass

        ROM_LAYOUT PRG_8K, CHR_1K
