; Varnix board test cartridge for the small latch boards of the Famicom
; library, one image per board: assembled with MAPPER defined (and
; SUBMAPPER where the board has them), it writes the board's latch for
; every program and character bank it reaches and checks each window, with
; the latch's other bits held, then what the board's remaining bits do:
; one-screen selects, nametable arrangements, the character RAM's enable,
; the protection diode's enable code, the registers' address range. Boards
; whose ROM meets the write on the bus are written where the ROM holds the
; same value.
;
;   70 Bandai 74161        16 KB at $8000 (bits 4-7), 8 KB character (0-3)
;   72 Jaleco JF-17        16 KB at $8000, 8 KB character; loaded as bit 7 /
;                          bit 6 rises
;   77 Irem Napoleon Senki 32 KB (bits 0-3), 2 KB character ROM (4-7) under
;                          6 KB of character RAM, four nametables
;   79 AVE NINA-03/06      32 KB (bit 3), 8 KB character (0-2), at $4100
;   86 Jaleco JF-13        32 KB (bits 4-5), 8 KB character (0-1, 6), at $6000
;   87 Jaleco JF-05..10    8 KB character (bits 0-1 swapped), at $6000
;   89 Sunsoft-2 (S-3)     16 KB (4-6), 8 KB character (0-2, 7), one screen (3)
;   92 Jaleco JF-19        16 KB at $C000, 8 KB character, as 72
;   93 Sunsoft-2 (S-3R)    16 KB (4-6), the character RAM's enable (0)
;   97 Irem TAM-S1         16 KB at $C000 (0-4), nametables (6-7)
;  140 Jaleco JF-11/14     32 KB (4-5), 8 KB character (0-3), at $6000
;  152 Bandai 74161        16 KB (4-6), 8 KB character (0-3), one screen (7)
;  184 Sunsoft-1           4 KB character at $0000 (0-2) and $1000 (4-6, with
;                          the top line high), at $6000
;  185 CNROM + diode       the character ROM only for its enable code

.ifndef SUBMAPPER
SUBMAPPER = 0
.endif
.include "varnix_board_test.inc"

; --- The boards ---------------------------------------------------------
; PRG_8K / CHR_1K the ROM sizes; LATCH the register's address (CONFLICTS:
; the ROM meets the write); PRG_BANKS and PRG_VALUE(b) the program banks and
; the latch bits of bank b, the same for CHR and, for 184, CHR2.

.if MAPPER = 70
PRG_8K = 32
CHR_1K = 128
CONFLICTS = 1
PRG_BANKS = 16
.define PRG_VALUE(b) ((b) << 4)
CHR_BANKS = 16
.define CHR_VALUE(b) (b)
.elseif MAPPER = 152
PRG_8K = 16
CHR_1K = 128
CONFLICTS = 1
PRG_BANKS = 8
.define PRG_VALUE(b) ((b) << 4)
CHR_BANKS = 16
.define CHR_VALUE(b) (b)
ONE_SCREEN_BIT = $80
.elseif MAPPER = 89
PRG_8K = 16
CHR_1K = 128
CONFLICTS = 1
PRG_BANKS = 8
.define PRG_VALUE(b) ((b) << 4)
CHR_BANKS = 16
.define CHR_VALUE(b) (((b) & 7) | (((b) & 8) << 4))
ONE_SCREEN_BIT = $08
.elseif MAPPER = 93
PRG_8K = 16
CHR_1K = 0
CONFLICTS = 1
PRG_BANKS = 8
.define PRG_VALUE(b) ((b) << 4)
CHR_RAM_ENABLE = $01
.elseif MAPPER = 72 .or MAPPER = 92
PRG_8K = 32
CHR_1K = 128
CONFLICTS = 1
RISING = 1
PRG_BANKS = 16
.define PRG_VALUE(b) (b)
CHR_BANKS = 16
.define CHR_VALUE(b) (b)
LOAD_PRG = $80
LOAD_CHR = $40
.elseif MAPPER = 77
PRG_8K = 64
CHR_1K = 32
CONFLICTS = 1
PRG_BANKS = 16
.define PRG_VALUE(b) (b)
CHR_BANKS = 16
.define CHR_VALUE(b) ((b) << 4)
.elseif MAPPER = 97
PRG_8K = 64
CHR_1K = 8
LATCH = $8000
PRG_BANKS = 32
.define PRG_VALUE(b) (b)
.elseif MAPPER = 79
PRG_8K = 8
CHR_1K = 64
LATCH = $4100
PRG_BANKS = 2
.define PRG_VALUE(b) ((b) << 3)
CHR_BANKS = 8
.define CHR_VALUE(b) (b)
.elseif MAPPER = 86
PRG_8K = 16
CHR_1K = 64
LATCH = $6000
PRG_BANKS = 4
.define PRG_VALUE(b) ((b) << 4)
CHR_BANKS = 8
.define CHR_VALUE(b) (((b) & 3) | (((b) & 4) << 4))
.elseif MAPPER = 140
PRG_8K = 16
CHR_1K = 128
LATCH = $6000
PRG_BANKS = 4
.define PRG_VALUE(b) ((b) << 4)
CHR_BANKS = 16
.define CHR_VALUE(b) (b)
.elseif MAPPER = 87
PRG_8K = 4
CHR_1K = 32
LATCH = $6000
CHR_BANKS = 4
.define CHR_VALUE(b) ((((b) & 1) << 1) | (((b) >> 1) & 1))
.elseif MAPPER = 184
PRG_8K = 4
CHR_1K = 32
LATCH = $6000
CHR_BANKS = 8
.define CHR_VALUE(b) (b)
CHR2_BANKS = 4
.define CHR2_VALUE(b) ((b) << 4)
.elseif MAPPER = 185
PRG_8K = 4
CHR_1K = 8
CONFLICTS = 1
.else
.error "no such latch board"
.endif

.if MAPPER = 77
        NES2_HEADER MAPPER, SUBMAPPER, PRG_8K / 2, CHR_1K / 8, 8, 0, 0       ; four screens
.else
        NES2_HEADER MAPPER, SUBMAPPER, PRG_8K / 2, CHR_1K / 8, 1, 0, 7        ; vertical
.endif

; A -> the latch (Y lost).
.macro WRITE_LATCH
.ifdef CONFLICTS
        tay
        sta IDENTITY, y
.else
        sta LATCH
.endif
.endmacro

; The last program bank at $E000: the last 32 KB, or the last 16 KB at
; $C000.
.macro BOARD_HOME
.if MAPPER = 77 .or MAPPER = 79 .or MAPPER = 86 .or MAPPER = 140 .or MAPPER = 97
        lda #PRG_VALUE(PRG_BANKS - 1)
        WRITE_LATCH
.elseif MAPPER = 92
        lda #PRG_BANKS - 1
        WRITE_LATCH
        lda #LOAD_PRG | (PRG_BANKS - 1)
        WRITE_LATCH
.endif
.endmacro

.segment "ZEROPAGE"
shadow: .res 3              ; the bank of the program, character, second character register
extra:  .res 1              ; the latch's other bits

.segment "RAMCODE"

windows_latch:
.ifdef PRG_BANKS
.if PRG_8K / PRG_BANKS = 4
        WINDOW 0, $80, PRG_BANKS, 4, 0
.elseif MAPPER = 97
        FIXED $80, 2, PRG_8K - 2
        WINDOW 0, $C0, PRG_BANKS, 2, 0
.elseif MAPPER = 92
        FIXED $80, 2, 0
        WINDOW 0, $C0, PRG_BANKS, 2, 0
.else
        WINDOW 0, $80, PRG_BANKS, 2, 0
        FIXED $C0, 2, PRG_8K - 2
.endif
.else
        FIXED $80, 4, 0
.endif
.ifdef CHR_BANKS
.if MAPPER = 184
        WINDOW 1, $00, CHR_BANKS, 4, 0
        WINDOW 2, $10, CHR2_BANKS, 4, 16
.elseif MAPPER = 77
        WINDOW 1, $00, CHR_BANKS, 2, 0
.else
        WINDOW 1, $00, CHR_BANKS, 8, 0
.endif
.endif
WINDOWS_LATCH = (* - windows_latch) / WIN_BYTES

prg_values:
.ifdef PRG_BANKS
        .repeat PRG_BANKS, I
        .byte PRG_VALUE(I)
        .endrepeat
.else
        .byte 0
.endif
chr_values:
.ifdef CHR_BANKS
        .repeat CHR_BANKS, I
        .byte CHR_VALUE(I)
        .endrepeat
.else
        .byte 0
.endif
chr2_values:
.ifdef CHR2_BANKS
        .repeat CHR2_BANKS, I
        .byte CHR2_VALUE(I)
        .endrepeat
.else
        .byte 0
.endif

passed_text:
        .byte "Latch board: every bank and latch bit as wired", 0

; X: 0 the program bank, 1 the character bank, 2 the second character
; bank; A the bank.
set_bank:
        sta shadow, x
.ifdef RISING
        ; a bank loads as its bit rises: the value without it, then with it
        tay
        lda rising_bit, x
        sta value
        tya
        pha
        WRITE_LATCH
        pla
        ora value
        WRITE_LATCH
        rts
rising_bit: .byte LOAD_PRG, LOAD_CHR
.else
latch:
        ldy shadow
        lda prg_values, y
        ldy shadow + 1
        ora chr_values, y
        ldy shadow + 2
        ora chr2_values, y
        ora extra
        WRITE_LATCH
        rts
.endif

main:
        lda #0
        sta shadow
        sta shadow + 1
        sta shadow + 2
        sta extra
.ifdef CHR_RAM_ENABLE
        lda #CHR_RAM_ENABLE
        sta extra
.endif
; Step 1: every bank in every window.
        inc step
        WALK windows_latch, WINDOWS_LATCH

; Step 2: what the latch's other bits and the board's wiring do.
        inc step
.ifdef ONE_SCREEN_BIT
        lda #0
        sta extra
        jsr latch
        jsr write_nametable_tags
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE0, NT_PAGE0
        lda #ONE_SCREEN_BIT
        sta extra
        jsr latch
        jsr write_nametable_tags
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE1, NT_PAGE1
        lda #0
        sta extra
        jsr latch
        EXPECT_LOWER
        lda #ONE_SCREEN_BIT
        sta extra
        jsr latch
        EXPECT_UPPER
.endif
.if MAPPER = 97
        ; bits 6-7: one screen lower, horizontal, vertical, one screen upper
        lda #$80
        WRITE_LATCH
        MARK_VERTICAL
        EXPECT_VERTICAL
        lda #$40
        WRITE_LATCH
        EXPECT_HORIZONTAL
        lda #$00
        WRITE_LATCH
        EXPECT_LOWER
        lda #$C0 | 5
        WRITE_LATCH
        EXPECT_UPPER
        EXPECT_PAGE $C0, 10
        ; $C000-$FFFF reach nothing
        lda #3
        sta $C000
        EXPECT_PAGE $C0, 10
.endif
.ifdef CHR_RAM_ENABLE
        ; enabled the RAM keeps a tag; cut off it drives nothing and drops writes
        PPU_POKE $04, $C4
        EXPECT_PAGE $04, $C4
        lda #0
        sta extra
        jsr latch
        PPU_POKE $04, $5A
        lda #$04
        jsr read_ppu
        cmp #$C4
        bne @cut_off
        ldx #0
        jmp fail_with
@cut_off:
        lda #CHR_RAM_ENABLE
        sta extra
        jsr latch
        EXPECT_PAGE $04, $C4
.endif
.if MAPPER = 77
        ; the character RAM above the ROM's 2 KB keeps its tags, the ROM none
        PPU_POKE $08, $C8
        PPU_POKE $1F, $DF
        PPU_POKE $00, $55
        EXPECT_PAGE $08, $C8
        EXPECT_PAGE $1F, $DF
        EXPECT_PAGE $00, 0
        ; four nametables of their own
        jsr write_nametable_tags
        .byte $A0, $A1, $A2, $A3
        jsr expect_nametables
        .byte $A0, $A1, $A2, $A3
.endif
.if MAPPER = 79
        ; only addresses with A8 set in $4100-$5FFF reach the latch
        lda #$0F
        sta $4200
        sta $6100
        EXPECT_PAGE $80, 0
        lda #$09
        sta $5F00
        EXPECT_PAGE $80, 4
        EXPECT_PAGE $00, 8
.endif
.if MAPPER = 86
        ; $7000-$7FFF is the speech chip's, not the latch
        lda #$30
        sta $7000
        EXPECT_PAGE $80, 0
        lda #$30
        sta $6FFF
        EXPECT_PAGE $80, 12
.endif
.if MAPPER = 87 .or MAPPER = 140 .or MAPPER = 184
        ; the latch answers all over $6000-$7FFF
        lda #CHR_VALUE(1)
        sta $7FFF
        EXPECT_PAGE $00, 4 * (CHR_1K / CHR_BANKS / 4)
.endif
.ifdef RISING
        ; a value whose bits stay set loads nothing
        lda #0
        WRITE_LATCH
        lda #LOAD_PRG | LOAD_CHR | 3
        WRITE_LATCH
        lda #LOAD_PRG | LOAD_CHR | 5
        WRITE_LATCH
        EXPECT_PAGE $00, 3 * 8
.if MAPPER = 92
        EXPECT_PAGE $C0, 3 * 2
.else
        EXPECT_PAGE $80, 3 * 2
.endif
.endif
.if MAPPER = 185
        ; the character ROM answers only to the enable code
.if SUBMAPPER >= 4
        lda #0
        sta bank
@code:
        lda bank
        WRITE_LATCH
        lda bank
        cmp #SUBMAPPER & 3
        bne @closed
        jsr expect_chr_open
        jmp @next
@closed:
        jsr expect_chr_closed
@next:
        inc bank
        lda bank
        cmp #4
        bne @code
.else
        ; without a submapper: bits 0-1 not both clear, and not $13
        lda #$00
        WRITE_LATCH
        jsr expect_chr_closed
        lda #$13
        WRITE_LATCH
        jsr expect_chr_closed
        lda #$02
        WRITE_LATCH
        jsr expect_chr_open
        lda #$21
        WRITE_LATCH
        jsr expect_chr_open
.endif
.endif
        jmp pass

.if MAPPER = 185
; A <- the character byte at $0105: the ROM's 0, or cut off the PPU's open
; bus, the address's low byte.
read_chr_probe:
        lda #$01
        sta PPU_ADDR
        lda #$05
        sta PPU_ADDR
        lda PPU_DATA
        lda PPU_DATA
        rts

expect_chr_open:
        jsr read_chr_probe
        ldx #0
        jmp expect_equal

expect_chr_closed:
        jsr read_chr_probe
        cmp #0
        bne @closed
        ldx #$05
        jmp fail_with
@closed:
        rts
.endif

        ROM_LAYOUT PRG_8K, CHR_1K
