; Varnix board test cartridge for two boards of the MMC3: assembled with QJ
; defined, NES-QJ (mapper 47), whose $6000 write picks 128 KB halves of both
; ROMs; with TXSROM, TxSROM (mapper 118), whose character banks' bit 7 picks
; each nametable. It steps every program and character register through its
; banks in both program and both character arrangements (in both halves on
; NES-QJ), and checks the nametables: $A000's on NES-QJ, the character
; banks' bit 7 on TxSROM, where $A000 reaches nothing.

.include "varnix_board_test.inc"

MMC3_SELECT = $8000
MMC3_DATA   = $8001
MMC3_MIRROR = $A000
MMC3_RAM    = $A001
MMC3_IRQ_OFF = $E000
PRG_MODE_1  = $40
CHR_MODE_1  = $80
RAM_WRITES  = $80           ; $A001: RAM (and NES-QJ's latch) writes let through
QJ_LATCH    = $6000
NT_BIT      = $80

.ifdef QJ
PRG_8K      = 32            ; 256 KB, two halves of 128 KB
CHR_1K      = 256           ; 256 KB, two halves of 128 KB
HALF_PRG    = 16
HALF_CHR    = 128
        NES2_HEADER 47, 0, PRG_8K / 2, CHR_1K / 8, 0, 0, 0
.else
PRG_8K      = 64            ; 512 KB
CHR_1K      = 128           ; 128 KB: bank bit 7 is the nametables'
HALF_PRG    = 64
HALF_CHR    = 128
        NES2_HEADER 118, 0, PRG_8K / 2, CHR_1K / 8, 0, 0, 0
.endif

; The last bank at $E000: NES-QJ's second half.
.macro BOARD_HOME
        sta MMC3_IRQ_OFF
.ifdef QJ
        lda #RAM_WRITES
        sta MMC3_RAM
        lda #1
        sta QJ_LATCH
.endif
.endmacro

.segment "ZEROPAGE"
mode:   .res 1              ; $8000's arrangement bits

.segment "RAMCODE"

; Registers 0-7 as the MMC3 numbers them; 0 and 1 take 2 KB bank numbers.
; One table per arrangement of program and character windows, its banks
; counted from the half's first (NES-QJ walks both halves, each in two of
; the four arrangements).
.macro MMC3_TABLE prg_mode, chr_mode, prg_base, chr_base
.if prg_mode = 0
        WINDOW 6, $80, HALF_PRG, 1, prg_base
        FIXED $C0, 1, prg_base + HALF_PRG - 2
.else
        FIXED $80, 1, prg_base + HALF_PRG - 2
        WINDOW 6, $C0, HALF_PRG, 1, prg_base
.endif
        WINDOW 7, $A0, HALF_PRG, 1, prg_base
        FIXED $E0, 1, prg_base + HALF_PRG - 1
.if chr_mode = 0
        WINDOW 0, $00, HALF_CHR / 2, 2, chr_base
        WINDOW 1, $08, HALF_CHR / 2, 2, chr_base
        WINDOW 2, $10, HALF_CHR, 1, chr_base
        WINDOW 3, $14, HALF_CHR, 1, chr_base
        WINDOW 4, $18, HALF_CHR, 1, chr_base
        WINDOW 5, $1C, HALF_CHR, 1, chr_base
.else
        WINDOW 0, $10, HALF_CHR / 2, 2, chr_base
        WINDOW 1, $18, HALF_CHR / 2, 2, chr_base
        WINDOW 2, $00, HALF_CHR, 1, chr_base
        WINDOW 3, $04, HALF_CHR, 1, chr_base
        WINDOW 4, $08, HALF_CHR, 1, chr_base
        WINDOW 5, $0C, HALF_CHR, 1, chr_base
.endif
.endmacro
tables:
        MMC3_TABLE 0, 0, 0, 0
TABLE_BYTES = * - tables
MMC3_WINDOWS = TABLE_BYTES / WIN_BYTES
        MMC3_TABLE 1, 1, 0, 0
.ifdef QJ
        MMC3_TABLE 0, 1, HALF_PRG, HALF_CHR
        MMC3_TABLE 1, 0, HALF_PRG, HALF_CHR
.endif
; The arrangement and, on NES-QJ, the half of each table.
table_modes:
        .byte 0, PRG_MODE_1 | CHR_MODE_1
.ifdef QJ
        .byte CHR_MODE_1, PRG_MODE_1
.endif
TABLES = * - table_modes
table_halves:
        .byte 0, 0, 1, 1

passed_text:
        .byte "MMC3 board: every bank and nametable choice as wired", 0

set_bank:
        cpx #2
        bcs @whole
        asl a                   ; R0 and R1 take 2 KB banks in 1 KB numbers
@whole:
        tay
        txa
        ora mode
        sta MMC3_SELECT
        sty MMC3_DATA
        rts

; Register X <- A in the current arrangement, without the 2 KB doubling.
set_register:
        tay
        txa
        ora mode
        sta MMC3_SELECT
        sty MMC3_DATA
        rts

main:
        lda #RAM_WRITES
        sta MMC3_RAM
; Step 1: every table: its half, its arrangement, every register's banks.
        inc step
        lda #0
        sta entry
@table:
        ldx entry
        lda table_modes, x
        sta mode
.ifdef QJ
        lda table_halves, x
        sta QJ_LATCH
.endif
        lda #<tables
        sta table
        lda #>tables
        sta table + 1
        ldx entry
        beq @walk
@skip:
        clc
        lda table
        adc #TABLE_BYTES
        sta table
        bcc :+
        inc table + 1
:       dex
        bne @skip
@walk:
        lda entry
        pha
        lda #MMC3_WINDOWS
        sta windows
        jsr walk_windows
        pla
        sta entry
        inc entry
        lda entry
        cmp #TABLES
        bne @table

        lda #0
        sta mode
.ifdef QJ
; Step 2: $A000 switches vertical and horizontal.
        inc step
        lda #0
        sta MMC3_MIRROR
        jsr write_nametable_tags
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        lda #1
        sta MMC3_MIRROR
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE1, NT_PAGE1
; Step 3: the latch takes writes only while $A001 lets them through.
        inc step
        lda #0
        sta MMC3_RAM
        sta QJ_LATCH
        EXPECT_PAGE $E0, PRG_8K - 1
        lda #RAM_WRITES
        sta MMC3_RAM
        lda #0
        sta QJ_LATCH
        EXPECT_PAGE $E0, HALF_PRG - 1
.else
; Step 2: each nametable is bit 7 of the bank of the pattern window at its
; place in $0000-$0FFF: R2-R5 in arrangement 1, R0 and R1 in 0; $A000
; changes nothing; the bit never reaches the ROM.
        inc step
        lda #CHR_MODE_1
        sta mode
        jsr set_nametable_banks
        .byte 0, NT_BIT, 0, NT_BIT
        jsr write_nametable_tags
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        jsr set_nametable_banks
        .byte NT_BIT, NT_BIT, 0, 0
        jsr expect_nametables
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE0, NT_PAGE0
        lda #0
        sta MMC3_MIRROR
        jsr expect_nametables
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE0, NT_PAGE0
        ldx #2
        lda #NT_BIT | 5
        jsr set_register
        EXPECT_PAGE $00, 5
        lda #0
        sta mode
        ldx #0
        lda #NT_BIT
        jsr set_register
        ldx #1
        lda #0
        jsr set_register
        jsr expect_nametables
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE0, NT_PAGE0
        ldx #0
        lda #0
        jsr set_register
        ldx #1
        lda #NT_BIT | 6
        jsr set_register
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE1, NT_PAGE1
        EXPECT_PAGE $08, 6
.endif
        jmp pass

.ifndef QJ
; R2-R5 <- the four bytes after the jsr.
set_nametable_banks:
        jsr inline_pointer
        ldy #0
@next:
        tya
        clc
        adc #2
        ora mode
        sta MMC3_SELECT
        lda (pointer), y
        sta MMC3_DATA
        iny
        cpy #4
        bne @next
        jmp inline_return
.endif

        ROM_LAYOUT PRG_8K, CHR_1K
