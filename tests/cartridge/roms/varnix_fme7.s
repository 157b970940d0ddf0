; Varnix board test cartridge for the Sunsoft FME-7 (mapper 69). It steps
; the eight 1 KB character windows, the three program windows and the ROM
; at $6000 through every bank, checks the RAM at $6000 with and without its
; enable, the four nametable arrangements, and the counter: an interrupt
; the counter's value plus one CPU cycles after counting starts, none with
; the interrupt or the counting off. It reports at $6000 as well.

WRAM_PROTOCOL = 1
.include "varnix_board_test.inc"

PRG_8K    = 64              ; 512 KB
CHR_1K    = 256             ; 256 KB
FME_COMMAND   = $8000
FME_PARAMETER = $A000
LOW_WINDOW    = $08         ; bit 6 RAM, bit 7 RAM enabled, bits 0-5 the bank
LOW_RAM       = $40
LOW_RAM_ON    = $80
MIRRORING     = $0C
IRQ_CONTROL   = $0D         ; bit 0 the interrupt, bit 7 counting
COUNTER_LOW   = $0E
COUNTER_HIGH  = $0F
IRQ_ON        = $01
COUNTING      = $80
IRQ_CYCLES    = 2000
RAM_VALUE     = $5A

        NES2_HEADER 69, 0, PRG_8K / 2, CHR_1K / 8, 0, 7, 0

.macro BOARD_HOME
.endmacro

; Parameter `value` to internal register `register`.
.macro FME_WRITE register, value
        lda #register
        sta FME_COMMAND
        lda #value
        sta FME_PARAMETER
.endmacro

.segment "RAMCODE"

windows_fme7:
        WINDOW 9, $80, PRG_8K, 1, 0
        WINDOW 10, $A0, PRG_8K, 1, 0
        WINDOW 11, $C0, PRG_8K, 1, 0
        FIXED $E0, 1, PRG_8K - 1
        WINDOW 8, $60, PRG_8K, 1, 0
        WINDOW 0, $00, CHR_1K, 1, 0
        WINDOW 1, $04, CHR_1K, 1, 0
        WINDOW 2, $08, CHR_1K, 1, 0
        WINDOW 3, $0C, CHR_1K, 1, 0
        WINDOW 4, $10, CHR_1K, 1, 0
        WINDOW 5, $14, CHR_1K, 1, 0
        WINDOW 6, $18, CHR_1K, 1, 0
        WINDOW 7, $1C, CHR_1K, 1, 0
WINDOWS_FME7 = (* - windows_fme7) / WIN_BYTES

passed_text:
        .byte "FME-7: every bank, RAM, nametable arrangement and the counter as wired", 0

set_bank:
        stx FME_COMMAND
        sta FME_PARAMETER
        rts

; The interrupt's acknowledge: counting and the interrupt off.
ack_fme7:
        lda #IRQ_CONTROL
        sta FME_COMMAND
        lda #0
        sta FME_PARAMETER
        pla
        rti

main:
; Step 1: every bank in every window.
        inc step
        WALK windows_fme7, WINDOWS_FME7

; Step 2: the RAM takes writes and shows them while enabled; disabled it
; reads as open bus (the address's high byte) and drops them.
        inc step
        FME_WRITE LOW_WINDOW, LOW_RAM | LOW_RAM_ON
        lda #RAM_VALUE
        sta $6000
        lda $6000
        ldx #RAM_VALUE
        jsr expect_equal
        FME_WRITE LOW_WINDOW, LOW_RAM
        lda #<~RAM_VALUE
        sta $6000
        lda $6000
        ldx #$60
        jsr expect_equal
        FME_WRITE LOW_WINDOW, LOW_RAM | LOW_RAM_ON
        lda $6000
        ldx #RAM_VALUE
        jsr expect_equal
        jsr wram_start

; Step 3: vertical, horizontal, one screen on each kilobyte.
        inc step
        FME_WRITE MIRRORING, 0
        jsr write_nametable_tags
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE1, NT_PAGE0, NT_PAGE1
        FME_WRITE MIRRORING, 1
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE1, NT_PAGE1
        FME_WRITE MIRRORING, 2
        jsr expect_nametables
        .byte NT_PAGE0, NT_PAGE0, NT_PAGE0, NT_PAGE0
        FME_WRITE MIRRORING, 3
        jsr expect_nametables
        .byte NT_PAGE1, NT_PAGE1, NT_PAGE1, NT_PAGE1

; Step 4: the interrupt IRQ_CYCLES + 1 cycles after counting starts.
        inc step
        lda #<ack_fme7
        sta irq_ack
        lda #>ack_fme7
        sta irq_ack + 1
        FME_WRITE IRQ_CONTROL, 0
        FME_WRITE COUNTER_LOW, <IRQ_CYCLES
        FME_WRITE COUNTER_HIGH, >IRQ_CYCLES
        FME_WRITE IRQ_CONTROL, IRQ_ON | COUNTING
        EXPECT_IRQ IRQ_CYCLES + 1

; Step 5: none while the interrupt is off (the counter wraps unheard) or
; while the counter stands.
        inc step
        FME_WRITE COUNTER_LOW, 100
        FME_WRITE COUNTER_HIGH, 0
        FME_WRITE IRQ_CONTROL, COUNTING
        jsr expect_no_irq
        FME_WRITE COUNTER_LOW, 100
        FME_WRITE IRQ_CONTROL, IRQ_ON
        jsr expect_no_irq
        FME_WRITE IRQ_CONTROL, 0
        jmp pass

        ROM_LAYOUT PRG_8K, CHR_1K
