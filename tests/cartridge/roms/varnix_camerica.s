; Varnix board test cartridge for Camerica's boards, assembled with MAPPER
; and SUBMAPPER defined: the BF9093 (mapper 71; submapper 1 is Fire Hawk's
; board) and the BF9096 (mapper 232, Quattro; submapper 1 is the Aladdin
; Deck Enhancer, whose block lines are swapped). It steps the 16 KB bank
; (and the 64 KB block) through every value with the fixed window watched,
; and on the BF9093 the one-screen select: at $9000-$9FFF (and on Fire
; Hawk's board at $8000-$8FFF too), the header's nametables until then.

.include "varnix_board_test.inc"

PRG_8K = 32                 ; 256 KB
PRG_BANKS = PRG_8K / 2

        NES2_HEADER MAPPER, SUBMAPPER, PRG_8K / 2, 0, 1, 0, 7     ; vertical, character RAM

.if MAPPER = 71
BANK_PORT   = $C000
SCREEN_PORT = $9000
SCREEN_BIT  = $10
.else
BLOCK_PORT  = $8000
BANK_PORT   = $C000
.if SUBMAPPER = 1
.define BLOCK_VALUE(k) ((((k) & 1) << 4) | (((k) & 2) << 2))
.else
.define BLOCK_VALUE(k) ((k) << 3)
.endif
.endif

; The BF9096's last block, whose last bank is fixed at $C000.
.macro BOARD_HOME
.if MAPPER = 232
        lda #BLOCK_VALUE(3)
        sta BLOCK_PORT
.endif
.endmacro

.segment "RAMCODE"

.if MAPPER = 71
windows_71:
        WINDOW 0, $80, PRG_BANKS, 2, 0
        FIXED $C0, 2, PRG_8K - 2
WINDOWS_71 = (* - windows_71) / WIN_BYTES
.endif

passed_text:
        .byte "Camerica: every bank, block and nametable select as wired", 0

set_bank:
        sta BANK_PORT
        rts

main:
; Step 1: every bank.
        inc step
.if MAPPER = 71
        WALK windows_71, WINDOWS_71
.else
        ; 16 KB bank j: block j / 4, bank j % 4 in it; $C000 the block's last
        lda #0
        sta bank
@bank:
        lda bank
        lsr a
        lsr a
        sta entry
        tax
        lda block_values, x
        sta BLOCK_PORT
        lda bank
        and #3
        sta BANK_PORT
        lda bank
        asl a
        tax
        lda #$80
        jsr expect_page
        lda bank
        asl a
        tax
        inx
        lda #$A0
        jsr expect_page
        lda entry
        asl a
        asl a
        asl a
        ora #6
        tax
        lda #$C0
        jsr expect_page
        lda entry
        asl a
        asl a
        asl a
        ora #7
        tax
        lda #$E0
        jsr expect_page
        inc bank
        lda bank
        cmp #PRG_BANKS
        bne @bank
.endif

.if MAPPER = 71
; Step 2: the header's nametables until the select is written, then one
; screen as bit 4 says, from $9000-$9FFF (and $8000-$8FFF on submapper 1).
        inc step
        MARK_VERTICAL
        EXPECT_VERTICAL
        lda #SCREEN_BIT
        sta $8000
.if SUBMAPPER = 1
        EXPECT_UPPER
.else
        EXPECT_VERTICAL
.endif
        lda #0
        sta SCREEN_PORT
        EXPECT_LOWER
        lda #SCREEN_BIT
        sta SCREEN_PORT + $0FFF
        EXPECT_UPPER
        lda #0
        sta $A000               ; nor anything at $A000-$BFFF
        EXPECT_UPPER
.endif
        jmp pass

.if MAPPER = 232
block_values:
        .byte BLOCK_VALUE(0), BLOCK_VALUE(1), BLOCK_VALUE(2), BLOCK_VALUE(3)
.endif

        ROM_LAYOUT PRG_8K, 0
