; Varnix board test cartridge for Taito's X1-005 (mapper 80) and, assembled
; with N207 defined, its board that takes the nametables from the 2 KB
; character banks' bit 7 (mapper 207), or with X1_017 defined, the X1-017
; (mapper 82). It steps the three program registers, the two 2 KB and four
; 1 KB character registers at $7EF0-$7EFF through every bank (on the X1-017
; in both halves of $7EF6 bit 1), checks the nametables, and the chip's RAM
; behind its enable codes: on the X1-005 the 128 bytes at $7F00 (repeated
; to $7FFF) behind $A3, on the X1-017 the 5 KB at $6000-$73FF behind $CA,
; $69 and $84, each for its own part; the X1-017 reports at $6000 as well.

.ifdef X1_017
WRAM_PROTOCOL = 1
.endif
.include "varnix_board_test.inc"

PRG_8K   = 32               ; 256 KB
.ifdef N207
CHR_1K   = 128              ; 128 KB: bit 7 of the 2 KB banks is the nametables'
.else
CHR_1K   = 256              ; 256 KB
.endif
X1_CHR2K   = $7EF0
X1_CONTROL = $7EF6
X1_RAM_OFF = $00
RAM_VALUE  = $5A
NT_BIT     = $80

.ifdef X1_017
X1_PRG     = $7EFA          ; bits 2-7
X1_RAM_ENABLES = $7EF7
SWAPPED    = $02
X1_VERTICAL = $01
        NES2_HEADER 82, 0, PRG_8K / 2, CHR_1K / 8, 0, 7, 0
.else
X1_PRG     = $7EFA          ; $7EFA/B, $7EFC/D, $7EFE/F
X1_RAM_ENABLE = $7EF8
X1_RAM_CODE = $A3
X1_VERTICAL = $01
X1_RAM     = $7F00
; The 128 bytes are the chip's own: mapper 207's header names them (64 << 1
; bytes), mapper 80's names no RAM at all, which takes none away.
.ifdef N207
        NES2_HEADER 207, 0, PRG_8K / 2, CHR_1K / 8, 0, 1, 0
.else
        NES2_HEADER 80, 0, PRG_8K / 2, CHR_1K / 8, 0, 0, 0
.endif
.endif

.macro BOARD_HOME
.endmacro

.segment "RAMCODE"

.macro X1_PRG_WINDOWS
        WINDOW 0, $80, PRG_8K, 1, 0
        WINDOW 1, $A0, PRG_8K, 1, 0
        WINDOW 2, $C0, PRG_8K, 1, 0
        FIXED $E0, 1, PRG_8K - 1
.endmacro
plain_windows:
        X1_PRG_WINDOWS
        WINDOW 3, $00, CHR_1K / 2, 2, 0
        WINDOW 4, $08, CHR_1K / 2, 2, 0
        WINDOW 5, $10, CHR_1K, 1, 0
        WINDOW 6, $14, CHR_1K, 1, 0
        WINDOW 7, $18, CHR_1K, 1, 0
        WINDOW 8, $1C, CHR_1K, 1, 0
PLAIN_WINDOWS = (* - plain_windows) / WIN_BYTES
.ifdef X1_017
swapped_windows:
        WINDOW 3, $10, CHR_1K / 2, 2, 0
        WINDOW 4, $18, CHR_1K / 2, 2, 0
        WINDOW 5, $00, CHR_1K, 1, 0
        WINDOW 6, $04, CHR_1K, 1, 0
        WINDOW 7, $08, CHR_1K, 1, 0
        WINDOW 8, $0C, CHR_1K, 1, 0
SWAPPED_WINDOWS = (* - swapped_windows) / WIN_BYTES
.endif

; Registers 0-2 the program banks, 3-4 the 2 KB and 5-8 the 1 KB
; character banks.
.ifdef X1_017
register_low:  .byte $FA, $FB, $FC, $F0, $F1, $F2, $F3, $F4, $F5
.else
register_low:  .byte $FA, $FD, $FE, $F0, $F1, $F2, $F3, $F4, $F5
.endif
register_high: .byte $7E, $7E, $7E, $7E, $7E, $7E, $7E, $7E, $7E

passed_text:
        .byte "Taito X1: every bank, nametable choice and RAM enable as wired", 0

        STORE_REGISTER_ROUTINE

; The 2 KB registers take 1 KB numbers (bit 0 unused); the X1-017's
; program registers hold the bank in bits 2-7.
set_bank:
        cpx #3
        bcc @program
        cpx #5
        bcs @store
        asl a
        bcc @store
@program:
.ifdef X1_017
        asl a
        asl a
.endif
@store:
        jmp store_register

main:
        lda #0
        sta X1_CONTROL
; Step 1: every bank in every window (and the X1-017's swapped halves).
        inc step
        WALK plain_windows, PLAIN_WINDOWS
.ifdef X1_017
        lda #SWAPPED
        sta X1_CONTROL
        WALK swapped_windows, SWAPPED_WINDOWS
        lda #0
        sta X1_CONTROL
.endif

; Step 2: the nametables.
        inc step
.ifdef N207
        lda #0
        sta X1_CHR2K
        lda #NT_BIT
        sta X1_CHR2K + 1
        jsr write_nametable_tags
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE1, NT_PAGE1
        EXPECT_HORIZONTAL
        lda #NT_BIT | 10
        sta X1_CHR2K
        lda #0
        sta X1_CHR2K + 1
        jsr expect_nametables
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE0, NT_PAGE0
        EXPECT_PAGE $00, 10     ; the bit never reaches the ROM
        lda #X1_VERTICAL
        sta X1_CONTROL
        jsr expect_nametables
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE0, NT_PAGE0
.else
        lda #X1_VERTICAL
        sta X1_CONTROL
        MARK_VERTICAL
        EXPECT_VERTICAL
        lda #0
        sta X1_CONTROL
        EXPECT_HORIZONTAL
.endif

; Step 3: the RAM behind its codes.
        inc step
.ifdef X1_017
        ; each part's code alone: its part keeps a byte, the others drop theirs
        lda #0
        sta entry
@part:
        jsr open_ram
        lda #0
        sta $6000
        sta $6800
        sta $7000
        jsr close_ram
        ldx entry
        lda ram_codes, x
        sta X1_RAM_ENABLES, x
        lda #RAM_VALUE
        sta $6000
        sta $6800
        sta $7000
        jsr open_ram
        lda #0
        sta page
@read:
        ldy page
        lda ram_part_high, y
        sta pointer + 1
        sta REPORT_WINDOW
        lda #0
        sta pointer
        tay
        lda (pointer), y
        ldx #0
        ldy page
        cpy entry
        bne @compare
        ldx #RAM_VALUE
@compare:
        jsr expect_equal
        inc page
        lda page
        cmp #3
        bne @read
        inc entry
        lda entry
        cmp #3
        bne @part
        ; the limits: $73FF is RAM, $7400 is not
        jsr open_ram
        lda #RAM_VALUE
        sta $73FF
        sta $7400
        lda $73FF
        ldx #RAM_VALUE
        jsr expect_equal
        lda $7400
        cmp #RAM_VALUE
        bne @limit
        ldx #0
        jmp fail_with
@limit:
        jsr wram_start
.else
        lda #X1_RAM_OFF
        sta X1_RAM_ENABLE
        lda #RAM_VALUE
        sta X1_RAM
        lda #X1_RAM_CODE
        sta X1_RAM_ENABLE + 1   ; either of the pair
        lda X1_RAM
        cmp #RAM_VALUE
        bne @dropped
        ldx #0
        jmp fail_with
@dropped:
        lda #RAM_VALUE
        sta X1_RAM + 5
        lda X1_RAM + $85        ; the 128 bytes repeat
        ldx #RAM_VALUE
        jsr expect_equal
        lda #X1_RAM_OFF
        sta X1_RAM_ENABLE
        lda X1_RAM + 5
        cmp #RAM_VALUE
        bne @closed
        ldx #0
        jmp fail_with
@closed:
.endif
        jmp pass

.ifdef X1_017
ram_codes:     .byte $CA, $69, $84
ram_part_high: .byte $60, $68, $70

; Every part's code cleared, or set.
close_ram:
        lda #0
        sta X1_RAM_ENABLES
        sta X1_RAM_ENABLES + 1
        sta X1_RAM_ENABLES + 2
        rts
open_ram:
        lda #$CA
        sta X1_RAM_ENABLES
        lda #$69
        sta X1_RAM_ENABLES + 1
        lda #$84
        sta X1_RAM_ENABLES + 2
        rts
.endif

        ROM_LAYOUT PRG_8K, CHR_1K
