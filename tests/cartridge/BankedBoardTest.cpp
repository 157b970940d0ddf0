/*
 * Runs tables of register writes through many cartridge boards and compares what the CPU and PPU
 * then see. The first part checks the program, character and nametable windows after each step,
 * then across a reset and a saved state. The second drives the interrupt counters tick by tick to
 * the exact cycle of each request. The last part builds small 6502 programs that keep rearming a
 * counter and demands that the fast frame loop, the tick-by-tick loop and a mix of both end each
 * frame alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/MemoryRenderer.h"
#include "cartridge/BoardWindows.h"
#include "cpu/Cpu6502.h"
#include "system/Clock.h"
#include "system/StateStream.h"

// The Famicom library's banking chips with 8-16 KB program and 1-2 KB
// character windows: Konami VRC1, VRC6 and VRC7, Irem G-101 and H3001, Taito
// TC0190, TC0690, X1-005 and X1-017, Sunsoft-3, Jaleco SS88006, Bandai FCG
// and LZ93D50, Tengen RAMBO-1.

namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// The writes go in order to the board as the step before left it, so a step expects the effect of
// everything up to it. An empty list looks at the board as loaded.
struct Step {
    Writes writes;
    Shown shown;
};

// Program banks count 16 KB and character banks 8 KB. With `prgBanks` 8 there are sixteen 8 KB
// banks, which is why a window fixed to the end shows 15; the SS88006 with 16 shows 31.
// `submapper` -1 stands for a plain iNES header.
struct Case {
    const char* name;
    int mapper;
    uint8_t prgBanks, chrBanks, flags;
    int submapper;
    std::vector<Step> steps;
};

// A step of 0 repeats the first value: `Range(10, 3)` is 10, 11, 12, while `Range(0, 8, 0)` is
// eight windows on bank 0.
std::vector<int> Range(int first, int count, int step = 1) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(first + i * step);
    return values;
}

// 1 KB windows of 2 KB banks.
std::vector<int> C2(std::vector<int> banks) {
    // Each 2 KB bank covers two neighbouring windows: {5, 6} becomes 10, 11, 12, 13.
    std::vector<int> kilobytes;
    for (int bank : banks) {
        kilobytes.push_back(2 * bank);
        kilobytes.push_back(2 * bank + 1);
    }
    return kilobytes;
}

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Built once, on the first call, and returned by reference, so the tests share one table and copy
// it before they add the VRC6 cases.
const std::vector<Case>& Cases() {
    // In the VRC1 case $9000 = $07 sets horizontal nametables by bit 0 and puts bits 1 and 2 on
    // top of the two 4 KB character banks: 2 + 16 = 18 and 9 + 16 = 25. Then $02 keeps only the
    // first of them, which leaves 18 and 9. The SS88006 joins two nibbles: 5 at $8002 and 1 at
    // $8003 make $15 = 21. Some writes must change nothing, such as the VRC1's $BFFF, and others
    // use a high address like $9FFF to show that the lines between are not decoded.
    static const std::vector<Case> cases = {
        {"75 VRC1", 75, 8, 16, 0x00, -1,
         {{{}, {{0, 0, 0, 15}, C4(0, 0), VERTICAL}},
          {{{0x8000, 3}, {0xA000, 5}, {0xC000, 7}}, {{3, 5, 7, 15}, C4(0, 0), VERTICAL}},
          {{{0xE000, 2}, {0xF000, 9}}, {{3, 5, 7, 15}, C4(2, 9), VERTICAL}},
          {{{0x9000, 0x07}}, {{3, 5, 7, 15}, C4(18, 25), HORIZONTAL}},
          {{{0x9FFF, 0x02}, {0xBFFF, 1}, {0xDFFF, 1}}, {{3, 5, 7, 15}, C4(18, 9), VERTICAL}}}},
        {"32 G-101", 32, 8, 16, 0x00, -1,
         {{{}, {{0, 0, 14, 15}, Range(0, 8, 0), VERTICAL}},
          {{{0x8000, 3}, {0xA000, 4}}, {{3, 4, 14, 15}, Range(0, 8, 0), VERTICAL}},
          {{{0x9000, 0x03}}, {{14, 4, 3, 15}, Range(0, 8, 0), HORIZONTAL}},
          {{{0xB000, 10}, {0xB001, 11}, {0xB002, 12}, {0xB003, 13}, {0xB004, 14}, {0xB005, 15}, {0xB006, 16},
            {0xB007, 17}},
           {{14, 4, 3, 15}, Range(10, 8), HORIZONTAL}},
          {{{0x9000, 0x00}, {0xBFF9, 40}}, {{3, 4, 14, 15}, Concat(Range(10, 1), Concat({40}, Range(12, 6))), VERTICAL}}}},
        {"32 G-101, NES 2.0 submapper 1: one screen, plain layout", 32, 8, 16, 0x00, 1,
         {{{{0x8000, 3}, {0x9000, 0x03}}, {{3, 0, 14, 15}, Range(0, 8, 0), LOWER}}}},
        {"33 TC0190", 33, 8, 16, 0x00, -1,
         {{{}, {{0, 0, 14, 15}, Concat(C2({0, 0}), Range(0, 4, 0)), VERTICAL}},
          {{{0x8000, 0x45}, {0x8001, 6}}, {{5, 6, 14, 15}, Concat(C2({0, 0}), Range(0, 4, 0)), HORIZONTAL}},
          {{{0x8002, 3}, {0x8003, 4}, {0xA000, 20}, {0xA001, 21}, {0xA002, 22}, {0xA003, 23}},
           {{5, 6, 14, 15}, Concat(C2({3, 4}), Range(20, 4)), HORIZONTAL}},
          {{{0x9FFC, 0x02}, {0xBFFF, 30}, {0xC000, 9}}, {{2, 6, 14, 15}, Concat(C2({3, 4}), {20, 21, 22, 30}), VERTICAL}}}},
        {"80 X1-005", 80, 8, 16, 0x00, -1,
         {{{}, {{0, 0, 0, 15}, Concat(C2({0, 0}), Range(0, 4, 0)), HORIZONTAL}},
          {{{0x7EF0, 0x0A}, {0x7EF1, 0x0D}, {0x7EF2, 1}, {0x7EF3, 2}, {0x7EF4, 3}, {0x7EF5, 4}},
           {{0, 0, 0, 15}, Concat(C2({5, 6}), Range(1, 4)), HORIZONTAL}},
          {{{0x7EF6, 1}, {0x7EFA, 3}, {0x7EFD, 5}, {0x7EFF, 7}}, {{3, 5, 7, 15}, Concat(C2({5, 6}), Range(1, 4)), VERTICAL}},
          {{{0x7EF7, 0}, {0x7EFB, 9}, {0xFFFF, 1}}, {{9, 5, 7, 15}, Concat(C2({5, 6}), Range(1, 4)), HORIZONTAL}}}},
        {"207 X1-005 with nametables from bit 7 of the 2 KB banks", 207, 8, 16, 0x00, -1,
         {{{{0x7EF0, 0x8A}, {0x7EF1, 0x0D}}, {{0, 0, 0, 15}, Concat(C2({5, 6}), Range(0, 4, 0)), {1, 1, 0, 0}}},
          {{{0x7EF1, 0x8D}, {0x7EF6, 0x00}}, {{0, 0, 0, 15}, Concat(C2({5, 6}), Range(0, 4, 0)), UPPER}},
          {{{0x7EF0, 0x00}, {0x7EF1, 0x80}}, {{0, 0, 0, 15}, Concat(C2({0, 0}), Range(0, 4, 0)), {0, 0, 1, 1}}}}},
        {"82 X1-017", 82, 8, 16, 0x00, -1,
         {{{{0x7EF0, 0x0A}, {0x7EF1, 0x0C}, {0x7EF2, 1}, {0x7EF3, 2}, {0x7EF4, 3}, {0x7EF5, 4}},
           {{0, 0, 0, 15}, Concat(C2({5, 6}), Range(1, 4)), HORIZONTAL}},
          {{{0x7EF6, 0x03}}, {{0, 0, 0, 15}, Concat(Range(1, 4), C2({5, 6})), VERTICAL}},
          {{{0x7EFA, 0x0C}, {0x7EFB, 0x14}, {0x7EFC, 0x1F}}, {{3, 5, 7, 15}, Concat(Range(1, 4), C2({5, 6})), VERTICAL}}}},
        {"65 H3001", 65, 8, 16, 0x01, -1,
         {{{}, {{0, 1, 14, 15}, Range(0, 8, 0), VERTICAL}},
          {{{0x8000, 4}, {0xA000, 5}, {0xC000, 6}, {0x9001, 0x80}}, {{4, 5, 6, 15}, Range(0, 8, 0), HORIZONTAL}},
          {{{0xB000, 9}, {0xB003, 12}, {0xB007, 16}, {0x9001, 0x00}},
           {{4, 5, 6, 15}, {9, 0, 0, 12, 0, 0, 0, 16}, VERTICAL}}}},
        {"85 VRC7a (NES 2.0 submapper 2): the register line on A4", 85, 8, 16, 0x00, 2,
         {{{}, {{0, 0, 0, 15}, Range(0, 8, 0), VERTICAL}},
          {{{0x8000, 3}, {0x8010, 5}, {0x9000, 7}}, {{3, 5, 7, 15}, Range(0, 8, 0), VERTICAL}},
          {{{0xA000, 10}, {0xA010, 11}, {0xB000, 12}, {0xB010, 13}, {0xC000, 14}, {0xC010, 15}, {0xD000, 16},
            {0xD010, 127}},
           {{3, 5, 7, 15}, Concat(Range(10, 7), {127}), VERTICAL}},
          {{{0xE000, 0x01}}, {{3, 5, 7, 15}, Concat(Range(10, 7), {127}), HORIZONTAL}},
          {{{0xE000, 0x02}}, {{3, 5, 7, 15}, Concat(Range(10, 7), {127}), LOWER}},
          {{{0xEF0F, 0x03}, {0x8008, 9}, {0x9FEF, 4}, {0xA008, 20}, {0xEFFF, 0x00}},
           {{9, 5, 4, 15}, Concat({20}, Concat(Range(11, 6), {127})), UPPER}}}},
        {"85 VRC7b (NES 2.0 submapper 1): the register line on A3", 85, 8, 16, 0x00, 1,
         {{{{0x8000, 3}, {0x8008, 5}, {0x9000, 7}, {0xA008, 11}, {0xD008, 17}, {0xE000, 0x01}},
           {{3, 5, 7, 15}, {0, 11, 0, 0, 0, 0, 0, 17}, HORIZONTAL}},
          {{{0x8010, 9}, {0xB010, 30}}, {{9, 5, 7, 15}, {0, 11, 30, 0, 0, 0, 0, 17}, HORIZONTAL}}}},
        {"85 VRC7, iNES: A3 and A4 both the register line", 85, 8, 16, 0x00, -1,
         {{{{0x8008, 5}, {0x8010, 6}, {0x9000, 7}, {0xC008, 11}, {0xC010, 12}}, {{0, 6, 7, 15}, {0, 0, 0, 0, 0, 12, 0, 0}, VERTICAL}}}},
        {"67 Sunsoft-3", 67, 8, 16, 0x00, -1,
         {{{}, {P16(0, 7), C2({0, 0, 0, 0}), VERTICAL}},
          {{{0x8800, 3}, {0x9800, 4}, {0xA800, 5}, {0xB800, 6}, {0xF800, 2}}, {P16(2, 7), C2({3, 4, 5, 6}), VERTICAL}},
          {{{0xE800, 1}, {0x8000, 9}, {0xF000, 5}}, {P16(2, 7), C2({3, 4, 5, 6}), HORIZONTAL}},
          {{{0xE800, 2}}, {P16(2, 7), C2({3, 4, 5, 6}), LOWER}},
          {{{0xEFFF, 3}, {0xBFFF, 60}}, {P16(2, 7), C2({3, 4, 5, 60}), UPPER}}}},
        {"68 Sunsoft-4 with the console's nametable RAM", 68, 8, 16, 0x00, -1,
         {{{}, {P16(0, 7), C2({0, 0, 0, 0}), VERTICAL}},
          {{{0x8000, 3}, {0x9000, 4}, {0xA000, 5}, {0xBFFF, 60}, {0xF000, 0x12}}, {P16(2, 7), C2({3, 4, 5, 60}), VERTICAL}},
          {{{0xE000, 1}}, {P16(2, 7), C2({3, 4, 5, 60}), HORIZONTAL}},
          {{{0xE000, 2}, {0xC000, 9}}, {P16(2, 7), C2({3, 4, 5, 60}), LOWER}},
          {{{0xEFFF, 3}}, {P16(2, 7), C2({3, 4, 5, 60}), UPPER}}}},
        {"18 SS88006: every bank written a nibble at a time", 18, 16, 16, 0x00, -1,
         {{{}, {{0, 0, 0, 31}, Range(0, 8, 0), HORIZONTAL}},
          {{{0x8000, 0x0B}, {0x8002, 5}, {0x8003, 0x01}, {0x9000, 0x02}, {0x9001, 0x01}},
           {{11, 21, 18, 31}, Range(0, 8, 0), HORIZONTAL}},
          {{{0xA000, 0x05}, {0xA001, 0x01}, {0xA002, 2}, {0xB000, 3}, {0xB003, 1}, {0xC001, 4}, {0xD002, 7},
            {0xD003, 0x07}, {0xF002, 1}},
           {{11, 21, 18, 31}, {21, 2, 3, 16, 64, 0, 0, 119}, VERTICAL}},
          {{{0xF002, 2}}, {{11, 21, 18, 31}, {21, 2, 3, 16, 64, 0, 0, 119}, LOWER}},
          {{{0xF002, 3}, {0x9002, 0x03}}, {{11, 21, 18, 31}, {21, 2, 3, 16, 64, 0, 0, 119}, UPPER}}}},
        {"16 iNES: the LZ93D50's registers at $8000 and the FCG's at $6000", 16, 8, 32, 0x00, -1,
         {{{}, {P16(0, 7), Range(0, 8, 0), VERTICAL}},
          {{{0x8000, 10}, {0x8001, 11}, {0x8002, 12}, {0x8003, 13}, {0x8004, 14}, {0x8005, 15}, {0x8006, 16},
            {0x8007, 17}, {0x8008, 3}, {0x8009, 1}},
           {P16(3, 7), Range(10, 8), HORIZONTAL}},
          {{{0x6008, 5}, {0x6000, 40}, {0x7FF9, 2}}, {P16(5, 7), Concat({40}, Range(11, 7)), LOWER}},
          {{{0xFFF9, 3}, {0xBFF7, 200}, {0x8008, 0x16}}, {P16(6, 7), Concat(Concat({40}, Range(11, 6)), {200}), UPPER}}}},
        {"16, NES 2.0 submapper 4, FCG: registers at $6000 only", 16, 8, 32, 0x00, 4,
         {{{{0x8008, 3}, {0x8000, 9}, {0x8009, 1}}, {P16(0, 7), Range(0, 8, 0), VERTICAL}},
          {{{0x6008, 3}, {0x6000, 9}, {0x6009, 1}}, {P16(3, 7), Concat({9}, Range(0, 7, 0)), HORIZONTAL}}}},
        {"16, NES 2.0 submapper 5, LZ93D50: registers at $8000 only", 16, 8, 32, 0x00, 5,
         {{{{0x6008, 3}, {0x6001, 9}}, {P16(0, 7), Range(0, 8, 0), VERTICAL}},
          {{{0x8008, 3}, {0xBFF1, 0x21}, {0xDFF9, 1}}, {P16(3, 7), Concat({0, 0x21}, Range(0, 6, 0)), HORIZONTAL}}}},
        {"159 LZ93D50 with the X24C01", 159, 8, 32, 0x00, -1,
         {{{{0x6008, 3}}, {P16(0, 7), Range(0, 8, 0), VERTICAL}},
          {{{0x8008, 2}, {0x8004, 7}, {0x8009, 3}}, {P16(2, 7), {0, 0, 0, 0, 7, 0, 0, 0}, UPPER}}}},
        {"48 TC0690: $8000 bit 6 is a bank bit, $E000 bit 6 the nametables", 48, 8, 16, 0x01, -1,
         {{{}, {{0, 0, 14, 15}, Concat(C2({0, 0}), Range(0, 4, 0)), VERTICAL}},
          {{{0x8000, 0x45}, {0x8001, 6}}, {{5, 6, 14, 15}, Concat(C2({0, 0}), Range(0, 4, 0)), VERTICAL}},
          {{{0xE000, 0x40}, {0xE001, 0x00}}, {{5, 6, 14, 15}, Concat(C2({0, 0}), Range(0, 4, 0)), HORIZONTAL}},
          {{{0x8002, 3}, {0x8003, 4}, {0xA000, 20}, {0xA001, 21}, {0xA002, 22}, {0xA003, 23}},
           {{5, 6, 14, 15}, Concat(C2({3, 4}), Range(20, 4)), HORIZONTAL}},
          {{{0x9FFC, 0x02}, {0xBFFF, 30}, {0xFFFC, 0x00}}, {{2, 6, 14, 15}, Concat(C2({3, 4}), {20, 21, 22, 30}), VERTICAL}}}},
        {"64 RAMBO-1: every bank register, the 1 KB mode, the program layouts, the swapped halves", 64, 8, 32, 0x00, -1,
         {{{}, {{0, 0, 0, 15}, {0, 1, 0, 1, 0, 0, 0, 0}, VERTICAL}},
          {{{0x8000, 0}, {0x8001, 10}, {0x8000, 1}, {0x8001, 21}, {0x8000, 2}, {0x8001, 30}, {0x8000, 3}, {0x8001, 31},
            {0x8000, 4}, {0x8001, 32}, {0x8000, 5}, {0x8001, 33}, {0x8000, 6}, {0x8001, 3}, {0x8000, 7}, {0x8001, 4},
            {0x8000, 15}, {0x8001, 5}, {0x8000, 8}, {0x8001, 40}, {0x8000, 9}, {0x8001, 41}},
           {{3, 4, 5, 15}, {10, 11, 20, 21, 30, 31, 32, 33}, VERTICAL}},
          {{{0x8000, 0x20}}, {{3, 4, 5, 15}, {10, 40, 21, 41, 30, 31, 32, 33}, VERTICAL}},
          {{{0x8000, 0xE0}}, {{5, 3, 4, 15}, {30, 31, 32, 33, 10, 40, 21, 41}, VERTICAL}},
          {{{0x8000, 0x80}, {0xA000, 1}, {0xA001, 0}}, {{3, 4, 5, 15}, {30, 31, 32, 33, 10, 11, 20, 21}, HORIZONTAL}},
          {{{0x9FFE, 0x4F}, {0x9FFF, 9}, {0xBFFE, 0}}, {{9, 3, 4, 15}, {10, 11, 20, 21, 30, 31, 32, 33}, VERTICAL}}}},
    };
    return cases;
}

// The VRC6's steps by register line; VRC6b (mapper 26) takes lines 1 and 2
// from CPU A0 and A1 the other way round.
std::vector<Step> Vrc6Steps(bool swapped) {
    const auto at = [swapped](uint16_t address) {
        const int line = address & 3;
        return static_cast<uint16_t>((address & ~3) | (swapped ? ((line & 1) << 1) | (line >> 1) : line));
    };
    // Bank numbers wrap at the ROM's size: $15 at $8003 is 16 KB bank 21, which is 5 of 8 and
    // shows 8 KB banks 10 and 11; $1C at $C002 is 28, which is 12 of 16. In the 2 KB modes bit 5
    // of $B003 decides the low bit of the bank: with $21 register values 10 and 11 both show the
    // pair 10, 11, while with $01 they show 10, 10 and 11, 11.
    std::vector<Step> steps = {
        {{}, {{0, 1, 0, 15}, Range(0, 8, 0), LOWER}},
        {{{0x8000, 3}, {0xC000, 9}}, {{6, 7, 9, 15}, Range(0, 8, 0), LOWER}},
        {{{0x8003, 0x15}, {0xC002, 0x1C}}, {{10, 11, 12, 15}, Range(0, 8, 0), LOWER}},
        {{{0xD000, 10}, {0xD001, 11}, {0xD002, 12}, {0xD003, 13}, {0xE000, 20}, {0xE001, 21}, {0xE002, 22},
          {0xE003, 23}, {0xB003, 0x20}},
         {{10, 11, 12, 15}, {10, 11, 12, 13, 20, 21, 22, 23}, VERTICAL}},
        {{{0xB003, 0x24}}, {{10, 11, 12, 15}, {10, 11, 12, 13, 20, 21, 22, 23}, HORIZONTAL}},
        {{{0xB003, 0x28}}, {{10, 11, 12, 15}, {10, 11, 12, 13, 20, 21, 22, 23}, LOWER}},
        {{{0xB003, 0x2C}}, {{10, 11, 12, 15}, {10, 11, 12, 13, 20, 21, 22, 23}, UPPER}},
        // The sound's registers move no window.
        {{{0x9000, 0xFF}, {0x9003, 0xFF}, {0xA002, 0xFF}, {0xB000, 0xFF}, {0xB002, 0xFF}},
         {{10, 11, 12, 15}, {10, 11, 12, 13, 20, 21, 22, 23}, UPPER}},
        // 2 KB banks, A10 from the PPU's address, then from bit 0 of the bank.
        {{{0xB003, 0x21}}, {{10, 11, 12, 15}, {10, 11, 10, 11, 12, 13, 12, 13}, VERTICAL}},
        {{{0xB003, 0x01}}, {{10, 11, 12, 15}, {10, 10, 11, 11, 12, 12, 13, 13}, VERTICAL}},
        {{{0xB003, 0x22}}, {{10, 11, 12, 15}, {10, 11, 12, 13, 20, 21, 20, 21}, VERTICAL}},
        {{{0xB003, 0x03}}, {{10, 11, 12, 15}, {10, 11, 12, 13, 20, 20, 21, 21}, VERTICAL}},
        // Nametables by bit 0 of R6 and R7 without bit 5: R6 22, R7 23.
        {{{0xB003, 0x04}}, {{10, 11, 12, 15}, {10, 11, 12, 13, 20, 21, 22, 23}, HORIZONTAL}},
        {{{0xE002, 0x05}, {0xB003, 0x08}}, {{10, 11, 12, 15}, {10, 11, 12, 13, 20, 21, 5, 23}, UPPER}},
        {{{0xE003, 0x06}, {0xB003, 0x00}}, {{10, 11, 12, 15}, {10, 11, 12, 13, 20, 21, 5, 6}, {1, 0, 1, 0}}},
    };
    // Only the addresses change. The windows expected stay the same, so both boards must behave
    // alike once their lines are sorted out.
    for (Step& step : steps) {
        for (auto& write : step.writes) write.first = at(write.first);
    }
    return steps;
}

const std::vector<Case>& Vrc6Cases() {
    static const std::vector<Case> cases = {
        {"24 VRC6a", 24, 8, 16, 0x00, -1, Vrc6Steps(false)},
        {"26 VRC6b", 26, 8, 16, 0x00, -1, Vrc6Steps(true)},
    };
    return cases;
}

using BankedBoardTest = BoardWindowsTest;

TEST_F(BankedBoardTest, RegisterWritesPutEveryWindowWhereTheChipSays) {
    std::vector<Case> cases = Cases();
    cases.insert(cases.end(), Vrc6Cases().begin(), Vrc6Cases().end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loads the board afresh for each case, so no register carries over from the chip before.
        LoadBoard(c.mapper, c.prgBanks, c.chrBanks, c.flags, c.submapper);
        EXPECT_EQ(LogLines().at(1), "- Mapper-ID is " + std::to_string(c.mapper));
        int stepNumber = 0;
        for (const Step& step : c.steps) {
            // The whole step is written before anything is compared, because some registers take
            // effect only together, as the two nibbles of a bank do.
            for (const auto& [address, value] : step.writes) CpuBus()->Write(address, value);
            EXPECT_EQ(Now(), step.shown) << "after step " << stepNumber;
            ++stepNumber;
        }
    }
}

TEST_F(BankedBoardTest, AResetKeepsTheRegistersAndAStateBringsThemBack) {
    std::vector<Case> cases = Cases();
    cases.insert(cases.end(), Vrc6Cases().begin(), Vrc6Cases().end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadBoard(c.mapper, c.prgBanks, c.chrBanks, c.flags, c.submapper);
        for (const Step& step : c.steps) {
            for (const auto& [address, value] : step.writes) CpuBus()->Write(address, value);
        }
        // The last step leaves most registers of the board away from their initial values, which
        // makes a register lost in the reset or the state visible.
        const Shown last = Now();
        m_system.Reset();
        EXPECT_EQ(Now(), last) << "the console's reset does not reach the cartridge";
        CStateWriter writer;
        m_system.GetComponent(SLOT_MAPPER)->SaveState(writer);

        // Back to the initial registers, so that the match below can only come from the loaded
        // state.
        LoadBoard(c.mapper, c.prgBanks, c.chrBanks, c.flags, c.submapper);
        CStateReader reader(writer.Data().data(), writer.Data().size());
        ASSERT_TRUE(m_system.GetComponent(SLOT_MAPPER)->LoadState(reader));
        EXPECT_EQ(Now(), last);
        // Offers all but the last byte. The reader has to run out and the load has to say so,
        // rather than take what was there.
        CStateReader cut(writer.Data().data(), writer.Data().size() - 1);
        EXPECT_FALSE(m_system.GetComponent(SLOT_MAPPER)->LoadState(cut)) << "a state cut short is refused";
    }
}

TEST_F(BankedBoardTest, Sunsoft4NametablesComeFromCharacterRomBanksWithBit7Set) {
    // The nametable banks reach up to $FF in 1 KB steps, so the ROM must have all 256 of them;
    // with less, $85 and $96 would wrap to lower banks.
    LoadBoard(68, 8, 32, 0x00);  // 256 KB of character ROM
    constexpr uint32_t CHR_BYTES = 32 * CHR_BANK_BYTES;
    // The two registers hold the banks without bit 7, which the board adds: $05 shows bank $85 and
    // $16 shows bank $96.
    CpuBus()->Write(0xC000, 0x05);
    CpuBus()->Write(0xD000, 0x16);
    struct Arrangement {
        uint8_t control;
        int banks[4];  // the 1 KB bank each of $2000-$2C00 shows
    };
    // Bit 4 of the control value puts character ROM in place of the console's RAM, and the low two
    // bits arrange the two banks: 0 side by side, 1 one above the other, 2 the first everywhere, 3
    // the second everywhere.
    const Arrangement cases[] = {
        {0x10, {0x85, 0x96, 0x85, 0x96}},
        {0x11, {0x85, 0x85, 0x96, 0x96}},
        {0x12, {0x85, 0x85, 0x85, 0x85}},
        {0x13, {0x96, 0x96, 0x96, 0x96}},
    };
    for (const Arrangement& c : cases) {
        SCOPED_TRACE(int{c.control});
        CpuBus()->Write(0xE000, c.control);
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            const auto base = static_cast<uint16_t>(0x2000 + quadrant * 0x400);
            EXPECT_EQ(ShownBank(PpuBus(), base, 0x400, true, CHR_BYTES), c.banks[quadrant]) << std::hex << base;
            EXPECT_EQ(ShownBank(PpuBus(), static_cast<uint16_t>(base + 0x1000), 0x400, true, CHR_BYTES), c.banks[quadrant]);
            const uint8_t before = PpuBus()->Read(base);
            // Writes the complement of the byte shown, so a write that got through would change
            // the cell whatever it held.
            PpuBus()->Write(base, static_cast<uint8_t>(~before));
            EXPECT_EQ(PpuBus()->Read(base), before) << "a write to ROM is lost";
        }
    }
    // A bank switch moves the cells the PPU reads.
    const uint8_t* cells = PpuBus()->PageCells(0x2000);
    ASSERT_NE(cells, nullptr);
    // The loop ended with control $13, where $2000 shows the second register's bank. Writing that
    // register alone must therefore move the window, to $07 with bit 7 added.
    CpuBus()->Write(0xD000, 0x07);
    EXPECT_EQ(ShownBank(PpuBus(), 0x2000, 0x400, true, CHR_BYTES), 0x87);
    // Back to the console's RAM, as it was left.
    Block(SLOT_NAMETABLE_RAM)->Data()[0x0400] = 0x42;
    // With bit 4 clear the console's RAM is back, and arrangement 3 shows its second kilobyte
    // everywhere. That is why the byte put at offset $0400 appears at $2000.
    CpuBus()->Write(0xE000, 0x03);
    EXPECT_EQ(PpuBus()->Read(0x2000), 0x42);
}

TEST_F(BankedBoardTest, TaitoRamAnswersOnlyBehindItsEnableCodes) {
    // One stretch of the chip's RAM with the register and the value that open it. The first and
    // last addresses are both tried, so the stretch must be open over its full length.
    struct Region {
        uint16_t first, last;
        uint16_t enable;
        uint8_t code;
        uint16_t mirror;  // an address that shows the same cell, or 0
    };
    struct RamCase {
        int mapper;
        std::vector<Region> regions;
        uint16_t outside;  // never RAM
    };
    // Mappers 80 and 207 have 128 bytes that repeat at +$80 and take the same code at different
    // registers. Mapper 82 has three stretches, each with its own register and code.
    const RamCase cases[] = {
        {80, {{0x7F00, 0x7F7F, 0x7EF8, 0xA3, 0x7F80}}, 0x6000},
        {207, {{0x7F00, 0x7F7F, 0x7EF9, 0xA3, 0x7F80}}, 0x7000},
        {82, {{0x6000, 0x67FF, 0x7EF7, 0xCA, 0}, {0x6800, 0x6FFF, 0x7EF8, 0x69, 0}, {0x7000, 0x73FF, 0x7EF9, 0x84, 0}}, 0x7400},
    };
    for (const RamCase& c : cases) {
        SCOPED_TRACE(c.mapper);
        LoadBoard(c.mapper, 8, 16, 0x02);  // battery
        for (const Region& region : c.regions) {
            CpuBus()->Write(region.enable, region.code);
            CpuBus()->Write(region.first, 0x5A);
            CpuBus()->Write(region.last, 0xA5);
            EXPECT_EQ(CpuBus()->Read(region.first), 0x5A) << std::hex << region.first;
            EXPECT_EQ(CpuBus()->Read(region.last), 0xA5) << std::hex << region.last;
            if (region.mirror != 0) {
                EXPECT_EQ(CpuBus()->Read(region.mirror), 0x5A) << "the RAM repeats";
            }
            // One wrong bit is enough to shut the RAM: $A3 becomes $A2. Reads then give what is
            // left on the bus, which the test expects to be the low byte of the address.
            CpuBus()->Write(region.enable, static_cast<uint8_t>(region.code ^ 1));
            EXPECT_EQ(CpuBus()->Read(region.first), region.first & 0xFF) << "open bus while disabled";
            CpuBus()->Write(region.first, 0x11);
            // Opening it again shows the cell itself. The $5A from before must still be there,
            // since $11 was written while it was shut.
            CpuBus()->Write(region.enable, region.code);
            EXPECT_EQ(CpuBus()->Read(region.first), 0x5A) << "a disabled write is dropped";
        }
        CpuBus()->Write(c.outside, 0x77);
        EXPECT_EQ(CpuBus()->Read(c.outside), c.outside & 0xFF);
        // The chip's RAM is the program RAM block the .sav keeps.
        const Region& first = c.regions.front();
        // Turns the CPU address into an offset in the block: from $6000 for mapper 82, inside the
        // 128 bytes for the others. Both come to 0 for the first cell.
        EXPECT_EQ(Block(SLOT_PRG_RAM)->Data()[first.first & (c.mapper == 82 ? 0x1FFF : 0x7F)], 0x5A);
    }
}

TEST_F(BankedBoardTest, EachVrc2Vrc4VariantDecodesItsOwnAddressLines) {
    // The CPU address offsets that reach register lines 0-3 on each board;
    // an iNES header (or NES 2.0 submapper 0) decodes both wirings at once.
    struct Variant {
        const char* name;
        int mapper, submapper;
        bool vrc4;
        std::vector<std::vector<uint16_t>> wirings;
        int chrShift;
    };
    const std::vector<uint16_t> A1A2 = {0x00, 0x02, 0x04, 0x06}, A6A7 = {0x00, 0x40, 0x80, 0xC0};
    const std::vector<uint16_t> A0A1 = {0x00, 0x01, 0x02, 0x03}, A2A3 = {0x00, 0x04, 0x08, 0x0C};
    const std::vector<uint16_t> A1A0 = {0x00, 0x02, 0x01, 0x03}, A3A2 = {0x00, 0x08, 0x04, 0x0C};
    const Variant variants[] = {
        {"21/1 VRC4a", 21, 1, true, {A1A2}, 0},        {"21/2 VRC4c", 21, 2, true, {A6A7}, 0},
        {"21 iNES: VRC4a and VRC4c", 21, -1, true, {A1A2, A6A7}, 0},
        {"22 VRC2a", 22, -1, false, {A1A0}, 1},        {"23/1 VRC4f", 23, 1, true, {A0A1}, 0},
        {"23/2 VRC4e", 23, 2, true, {A2A3}, 0},        {"23/3 VRC2b", 23, 3, false, {A0A1}, 0},
        {"23 iNES: VRC4f/VRC2b and VRC4e", 23, -1, true, {A0A1, A2A3}, 0},
        {"25/1 VRC4b", 25, 1, true, {A1A0}, 0},        {"25/2 VRC4d", 25, 2, true, {A3A2}, 0},
        {"25/3 VRC2c", 25, 3, false, {A1A0}, 0},
        {"25 iNES: VRC4b and VRC4d", 25, -1, true, {A1A0, A3A2}, 0},
    };
    for (const Variant& v : variants) {
        // A board that decodes two wirings is loaded anew for each, so registers set through one
        // cannot hide that the other does not work.
        for (const std::vector<uint16_t>& line : v.wirings) {
            SCOPED_TRACE(testing::Message() << v.name << ", line 1 at +$" << std::hex << line[1]);
            LoadBoard(v.mapper, 8, 4, 0x00, v.submapper);
            // The VRC2a drops the lowest bit of a character bank: $15 shows bank $0A, 6 shows 3,
            // $10 shows 8 and $13 shows 9. The other boards shift by 0.
            auto chr = [&](int bank) { return bank >> v.chrShift; };
            CpuBus()->Write(static_cast<uint16_t>(0xB000 + line[0]), 0x05);
            CpuBus()->Write(static_cast<uint16_t>(0xB000 + line[1]), 0x01);
            CpuBus()->Write(static_cast<uint16_t>(0xB000 + line[2]), 0x06);
            CpuBus()->Write(static_cast<uint16_t>(0xB000 + line[3]), 0x00);
            CpuBus()->Write(static_cast<uint16_t>(0xD000 + line[3]), 0x01);
            CpuBus()->Write(static_cast<uint16_t>(0xE000 + line[2]), 0x03);
            CpuBus()->Write(static_cast<uint16_t>(0xE000 + line[3]), 0x01);
            // Written on lines other than 0 on purpose: the program bank registers must answer on
            // any of their lines.
            CpuBus()->Write(static_cast<uint16_t>(0x8000 + line[3]), 3);
            CpuBus()->Write(static_cast<uint16_t>(0xA000 + line[1]), 4);
            const std::vector<int> banks = {chr(0x15), chr(6), 0, 0, 0, chr(0x10), 0, chr(0x13)};
            EXPECT_EQ(Now(), (Shown{{3, 4, 14, 15}, banks, VERTICAL}));
            // VRC4 line 2 of $9000 swaps $8000 and $C000; a VRC2 reads it as
            // the nametable bit.
            CpuBus()->Write(static_cast<uint16_t>(0x9000 + line[2]), 0x03);
            EXPECT_EQ(Now(), v.vrc4 ? (Shown{{14, 4, 3, 15}, banks, VERTICAL}) : (Shown{{3, 4, 14, 15}, banks, HORIZONTAL}));
            // A VRC4 uses two bits, so 2 is one screen from the lower kilobyte. A VRC2 looks at
            // bit 0 alone and reads the same 2 as vertical; the 3 written next splits into upper
            // and horizontal in the same way.
            CpuBus()->Write(static_cast<uint16_t>(0x9000 + line[1]), 0x02);
            EXPECT_EQ(Now().nametables, v.vrc4 ? LOWER : VERTICAL);
            CpuBus()->Write(static_cast<uint16_t>(0x9000 + line[0]), 0x03);
            EXPECT_EQ(Now().nametables, v.vrc4 ? UPPER : HORIZONTAL);
            // A VRC2 has no counter: its $F000 lines do nothing.
            CpuBus()->Write(static_cast<uint16_t>(0xF000 + line[2]), 0x06);
            // The latch was not written, so a VRC4 counts from 0 and requests after 256 cycles.
            // 300 ticks are enough to see it, and a VRC2 must stay quiet through them.
            for (int tick = 0; tick < 300; ++tick) dynamic_cast<CCpuCycleHook*>(m_system.GetComponent(SLOT_MAPPER))->OnCpuCycle();
            EXPECT_EQ(GetComponentAs<C6502>(&m_system, SLOT_CPU)->m_irqHeld, v.vrc4) << "the counter from 0 in 256 cycles";
        }
    }
}

// --- The cycle counters ---

struct CounterCase {
    const char* name;
    int mapper;
    Writes arm;                     // starts a count
    int ticksToRequest;             // ticks until the line is held
    Writes acknowledge;             // lets the line go
    int ticksToNextRequest;         // after the acknowledgement; 0: none comes
};

const std::vector<CounterCase>& CounterCases() {
    // The 8-bit counters of the VRCs count up and request on overflow, so latch $F0 takes 256 -
    // 240 = 16 steps. When they count lines, a line is 341 / 3 cycles: two lines are 227.33 and
    // end on tick 228, four are 454.67 and end on 455, which leaves 227 for the second request.
    // The SS88006 counts down and requests on the wrap, one tick after zero: the low 4 bits of
    // $012C are 12, hence 13. The RAMBO-1 with latch 10 needs one clock to load 11 and eleven to
    // run out, at four cycles each: 48.
    static const std::vector<CounterCase> cases = {
        {"65 H3001: reload 300, counts to zero and stops", 65,
         {{0x9005, 0x01}, {0x9006, 0x2C}, {0x9004, 0}, {0x9003, 0x80}}, 300, {{0x9003, 0x80}}, 0},
        {"67 Sunsoft-3: 300 requests on the wrap to $FFFF and pauses", 67,
         {{0xD800, 0x00}, {0xC800, 0x01}, {0xC800, 0x2C}, {0xD800, 0x10}}, 301, {{0xD800, 0x00}}, 0},
        {"18 SS88006: 16 bits from $012C, counting on", 18,
         {{0xE000, 0x0C}, {0xE001, 0x02}, {0xE002, 0x01}, {0xE003, 0x00}, {0xF000, 0}, {0xF001, 0x01}}, 301,
         {{0xF001, 0x01}}, 0x10000},
        {"18 SS88006: the low 4 bits of $012C", 18,
         {{0xE000, 0x0C}, {0xE001, 0x02}, {0xE002, 0x01}, {0xF000, 0}, {0xF001, 0x09}}, 13, {{0xF001, 0x09}}, 16},
        {"18 SS88006: the low 8 bits", 18,
         {{0xE000, 0x0C}, {0xE001, 0x02}, {0xE002, 0x01}, {0xF000, 0}, {0xF001, 0x05}}, 45, {{0xF000, 0}}, 45},
        {"23 VRC4, counting cycles: latch $F0, 16 cycles a request, the enable restored", 23,
         {{0xF000, 0x00}, {0xF001, 0x0F}, {0xF002, 0x07}}, 16, {{0xF003, 0}}, 16},
        {"23 VRC4, counting lines: latch $FE, two passes of the prescaler", 23,
         {{0xF000, 0x0E}, {0xF001, 0x0F}, {0xF002, 0x03}}, 228, {{0xF003, 0}}, 227},
        {"23 VRC4: an acknowledgement without the restoring bit stops it", 23,
         {{0xF000, 0x00}, {0xF001, 0x0F}, {0xF002, 0x06}}, 16, {{0xF003, 0}}, 0},
        {"24 VRC6a, counting cycles: latch $F0, 16 cycles a request, the enable restored", 24,
         {{0xF000, 0xF0}, {0xF001, 0x07}}, 16, {{0xF002, 0}}, 16},
        {"26 VRC6b, counting lines: latch $FE, two passes of the prescaler", 26,
         {{0xF000, 0xFE}, {0xF002, 0x03}}, 228, {{0xF001, 0}}, 227},
        {"24 VRC6a, counting lines: latch $FD, 114, 114, 113 cycles a line", 24,
         {{0xF000, 0xFD}, {0xF001, 0x03}}, 341, {{0xF002, 0}}, 341},
        {"26 VRC6b: an acknowledgement without the restoring bit stops it", 26,
         {{0xF000, 0x00}, {0xF002, 0x06}}, 256, {{0xF001, 0}}, 0},
        {"24 VRC6a: a control write acknowledges and starts again from the latch", 24,
         {{0xF000, 0xF8}, {0xF001, 0x06}}, 8, {{0xF000, 0xE0}, {0xF001, 0x06}}, 32},
        {"85 VRC7, counting cycles: latch $F0, 16 cycles a request, the enable restored", 85,
         {{0xE010, 0xF0}, {0xF000, 0x07}}, 16, {{0xF010, 0}}, 16},
        {"85 VRC7, counting lines: latch $FE, two passes of the prescaler", 85,
         {{0xE008, 0xFE}, {0xF000, 0x03}}, 228, {{0xF008, 0}}, 227},
        {"85 VRC7: an acknowledgement without the restoring bit stops it", 85,
         {{0xE010, 0xF0}, {0xF000, 0x06}}, 16, {{0xF010, 0}}, 0},
        {"16 LZ93D50: latch 300, copied by $800A, requests on reaching zero", 16,
         {{0x800B, 0x2C}, {0x800C, 0x01}, {0x800A, 1}}, 300, {{0x800A, 1}}, 300},
        {"16 FCG: the counter itself written, counting on through the wrap", 16,
         {{0x600B, 0x2C}, {0x600C, 0x01}, {0x600A, 1}}, 300, {{0x600A, 1}}, 0x10000},
        {"16: a disabled counter stops", 16, {{0x600B, 0x05}, {0x600C, 0x00}, {0x600A, 1}}, 5, {{0x600A, 0}}, 0},
        {"159 LZ93D50: latch 5", 159, {{0x800B, 0x05}, {0x800C, 0x00}, {0x800A, 1}}, 5, {{0x800A, 0}}, 0},
        {"64 RAMBO-1 counting cycles: latch 10 loads 11 after $C001, a clock every four cycles", 64,
         {{0xC000, 10}, {0xC001, 1}, {0xE001, 0}}, 48, {{0xE000, 0}, {0xE001, 0}}, 44},
        {"64 RAMBO-1 counting cycles: latch 0 loads 1, then requests on every clock", 64,
         {{0xC000, 0}, {0xC001, 1}, {0xE001, 0}}, 8, {{0xE000, 0}, {0xE001, 0}}, 4},
        {"18 SS88006: the low 12 bits", 18,
         {{0xE000, 0x0C}, {0xE001, 0x02}, {0xE002, 0x01}, {0xF000, 0}, {0xF001, 0x03}}, 301, {{0xF001, 0x03}}, 0x1000},
    };
    return cases;
}

TEST_F(BankedBoardTest, CycleCountersRequestOnTheirTickAsTheTickByTickLoopRunsThem) {
    for (const CounterCase& c : CounterCases()) {
        SCOPED_TRACE(c.name);
        LoadBoard(c.mapper, 8, 16, 0);
        auto* cpu = GetComponentAs<C6502>(&m_system, SLOT_CPU);
        // The mapper itself takes the ticks, so the test can call them one by one without running
        // the CPU, and nothing else moves the counter.
        auto* hook = dynamic_cast<CCpuCycleHook*>(m_system.GetComponent(SLOT_MAPPER));
        ASSERT_NE(hook, nullptr);
        EXPECT_FALSE(hook->HasCpuCycleWork()) << "the counter must not force the tick-by-tick loop";
        for (const auto& [address, value] : c.arm) CpuBus()->Write(address, value);
        // Runs all ticks but the last and checks after each that no request has come early; the
        // single tick after the loop must bring it.
        for (int tick = 1; tick < c.ticksToRequest; ++tick) {
            hook->OnCpuCycle();
            ASSERT_FALSE(cpu->m_irqHeld) << "tick " << tick;
        }
        hook->OnCpuCycle();
        EXPECT_TRUE(cpu->m_irqHeld) << "tick " << c.ticksToRequest;
        // These writes go straight to the bus and cost no tick, so the count to the next request
        // starts right at the acknowledgement.
        for (const auto& [address, value] : c.acknowledge) CpuBus()->Write(address, value);
        EXPECT_FALSE(cpu->m_irqHeld) << "acknowledged";
        // Where no request may follow, the watch lasts $20000 ticks, two full turns of a 16-bit
        // counter, so one that kept running would be caught.
        const int watch = c.ticksToNextRequest == 0 ? 0x20000 : c.ticksToNextRequest;
        for (int tick = 1; tick < watch; ++tick) {
            hook->OnCpuCycle();
            ASSERT_FALSE(cpu->m_irqHeld) << "after the acknowledgement, tick " << tick;
        }
        hook->OnCpuCycle();
        // Covers both kinds of case: the request falls on exactly this tick, or the line is still
        // free at the end of the long watch.
        EXPECT_EQ(cpu->m_irqHeld, c.ticksToNextRequest != 0) << "after the acknowledgement";
    }
}

// A cartridge whose program arms the counter with a period that grows by
// one cycle each time, counts in a loop and logs the loop count at every
// interrupt: the CPU running ahead must take each request on the cycle the
// tick-by-tick loop does.
struct ProgramCase {
    int mapper;
    // 6502 code that acknowledges and arms the counter again, with the
    // period's low byte in zero page $11.
    std::vector<uint8_t> rearm;
    // Run once before the first arming (a line counter's picture turned on).
    std::vector<uint8_t> setup = {};
    // The frame by whose end more than 20 requests have been taken.
    int busyByFrame = 0;
};

// STA to an absolute address, which the 6502 stores low byte first: $9005 gives 8D 05 90.
std::vector<uint8_t> Store(uint16_t address) {
    return {0x8D, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)};
}
// LDA with an immediate value. The stores that follow it in a program write this value until A is
// loaded again.
std::vector<uint8_t> LoadImmediate(uint8_t value) { return {0xA9, value}; }
// Joins pieces of machine code in the order they run. The result is a new vector, so shared pieces
// such as `LOAD_PERIOD` are not changed.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// LDA $11: the interrupt handler adds one to this byte each time, so every arming gets a different
// period.
const std::vector<uint8_t> LOAD_PERIOD = {0xA5, 0x11};
// Turns the APU's frame interrupt off, waits for two vertical blanks, then
// shows the background from $0000 and 8x8 sprites from $1000: one rise of
// A12 a line.
const std::vector<uint8_t> RENDERING_ON = {0xA9, 0x40, 0x8D, 0x17, 0x40,
                                           0x2C, 0x02, 0x20, 0x10, 0xFB, 0x2C, 0x02, 0x20, 0x10, 0xFB,
                                           0xA9, 0x08, 0x8D, 0x00, 0x20, 0xA9, 0x18, 0x8D, 0x01, 0x20};
// The period's low four bits: a request every 1 to 16 lines.
const std::vector<uint8_t> LOAD_LINES = {0xA5, 0x11, 0x29, 0x0F};

const std::vector<ProgramCase>& ProgramCases() {
    // The code between load and store fits the byte to the chip. AND #$7F keeps a VRC latch below
    // $80, so a request takes at least 129 cycles and the handler can finish first. ORA #$F0
    // leaves 1 to 16 lines for the line counters. Four LSR bring the upper half down for chips
    // that take the latch or reload value in nibbles. Where a high byte is loaded with 1, the
    // period starts from 256 cycles. The last two programs need a picture and start late, so they
    // get until frame 4 to become busy.
    static const std::vector<ProgramCase> cases = {
        {65, LoadImmediate(0x01) + Store(0x9005) + LOAD_PERIOD + Store(0x9006) + Store(0x9004) + LoadImmediate(0x80) +
                 Store(0x9003)},
        {67, LoadImmediate(0x00) + Store(0xD800) + LoadImmediate(0x01) + Store(0xC800) + LOAD_PERIOD + Store(0xC800) +
                 LoadImmediate(0x10) + Store(0xD800)},
        {23, LOAD_PERIOD + std::vector<uint8_t>{0x29, 0x7F} + Store(0xF000) + std::vector<uint8_t>{0x4A, 0x4A, 0x4A, 0x4A} +
                 Store(0xF001) + LoadImmediate(0x07) + Store(0xF002)},
        {23, LOAD_PERIOD + std::vector<uint8_t>{0x09, 0xF0} + Store(0xF000) + std::vector<uint8_t>{0x4A, 0x4A, 0x4A, 0x4A} +
                 Store(0xF001) + LoadImmediate(0x03) + Store(0xF002)},
        {24, LOAD_PERIOD + std::vector<uint8_t>{0x29, 0x7F} + Store(0xF000) + LoadImmediate(0x07) + Store(0xF001)},
        {26, LOAD_PERIOD + std::vector<uint8_t>{0x09, 0xF0} + Store(0xF000) + LoadImmediate(0x03) + Store(0xF002)},
        {85, LOAD_PERIOD + std::vector<uint8_t>{0x29, 0x7F} + Store(0xE010) + LoadImmediate(0x07) + Store(0xF000)},
        {85, LOAD_PERIOD + std::vector<uint8_t>{0x09, 0xF0} + Store(0xE008) + LoadImmediate(0x03) + Store(0xF000)},
        {18, LOAD_PERIOD + Store(0xE000) + std::vector<uint8_t>{0x4A, 0x4A, 0x4A, 0x4A} + Store(0xE001) +
                 LoadImmediate(0x01) + Store(0xE002) + Store(0xF000) + Store(0xF001)},
        // The LZ93D50 through its latch, the FCG writing its counter.
        {16, LOAD_PERIOD + Store(0x800B) + LoadImmediate(0x01) + Store(0x800C) + Store(0x800A)},
        {16, LOAD_PERIOD + Store(0x600B) + LoadImmediate(0x01) + Store(0x600C) + Store(0x600A)},
        {159, LOAD_PERIOD + Store(0x800B) + LoadImmediate(0x01) + Store(0x800C) + Store(0x800A)},
        // RAMBO-1 counting CPU cycles, then lines; the TC0690 counting lines.
        {64, LOAD_PERIOD + Store(0xC000) + LoadImmediate(0x01) + Store(0xC001) + Store(0xE000) + Store(0xE001)},
        {64, LOAD_LINES + Store(0xC000) + LoadImmediate(0x00) + Store(0xC001) + Store(0xE000) + Store(0xE001),
         RENDERING_ON, 4},
        {48, LOAD_LINES + Store(0xC000) + Store(0xC001) + Store(0xC003) + Store(0xC002), RENDERING_ON, 4},
    };
    return cases;
}

std::vector<uint8_t> CounterProgramImage(int mapper, const std::vector<uint8_t>& rearm,
                                         const std::vector<uint8_t>& setup) {
    ImageHeader header = WithMapper(ImageHeader{}, mapper);
    header.prgRomBanks = 2;
    header.chrRomBanks = 1;
    std::vector<uint8_t> image = MakeImage(header);
    // The image has 32 KB of program ROM, and its last 8 KB sit at $E000 on these boards whatever
    // the bank registers hold. Code and vectors placed there cannot be switched away.
    uint8_t* last8k = image.data() + INES_HEADER_BYTES + 0x6000;  // CPU $E000
    // $E000: SEI CLD LDX #$FF TXS LDY #0 LDA #0 STA $10 STA $11, arm, CLI,
    // then INC $10 / JMP back for ever.
    std::vector<uint8_t> reset = {0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0xA0, 0x00, 0xA9, 0x00, 0x85, 0x10, 0x85, 0x11};
    // CLI comes after the arming, so no interrupt can enter the handler before the counter has
    // been set up.
    reset = reset + setup + rearm + std::vector<uint8_t>{0x58};
    // Worked out once the start-up code is complete, because its length differs from program to
    // program. The loop begins at the next byte, where INC $10 goes, and the JMP returns to it.
    const auto loop = static_cast<uint16_t>(0xE000 + reset.size());
    reset = reset + std::vector<uint8_t>{0xE6, 0x10, 0x4C, static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8)};
    // $E100: PHA LDA $10 STA $0300,Y INY INC $11, re-arm, PLA RTI.
    std::vector<uint8_t> irq = {0x48, 0xA5, 0x10, 0x99, 0x00, 0x03, 0xC8, 0xE6, 0x11};
    // The handler saves and restores only A, which is all the rearming code uses. Y is left
    // changed on purpose: it is the index of the log at $0300 and wraps after 256 entries.
    irq = irq + rearm + std::vector<uint8_t>{0x68, 0x40};
    std::copy(reset.begin(), reset.end(), last8k);
    // The handler goes to $E100, so the start-up code must stay below 256 bytes, and the handler
    // itself below 240 to end before the RTI at $E1F0.
    std::copy(irq.begin(), irq.end(), last8k + 0x100);
    last8k[0x1F0] = 0x40;  // NMI: RTI
    // The three vectors from $FFFA on, low byte first: NMI to $E1F0, reset to $E000 and IRQ to
    // $E100.
    const uint8_t vectors[] = {0xF0, 0xE1, 0x00, 0xE0, 0x00, 0xE1};
    std::copy(std::begin(vectors), std::end(vectors), last8k + 0x1FFA);
    return image;
}

// A whole machine with a picture and sound output in memory, so that several can run side by side
// in one test and be compared.
struct Console {
    Console() {
        m_system.BuildComponents();
        m_system.ConnectRenderer(&m_video);
        m_system.ConnectSoundRenderer(&m_sound);
    }
    // Returns false when the cartridge does not take the file. The TV system is set before the
    // reset, so each console starts its first frame with the same NTSC timing.
    bool Load(const std::string& path) {
        if (!m_system.m_cartridge->Load(path)) return false;
        m_system.m_tvSystem = TV_NTSC;
        m_system.Reset();
        return true;
    }
    CSystem m_system;
    CMemoryRenderer m_video;
    CMemorySoundRenderer m_sound;
};

TEST_F(BankedBoardTest, CycleCountersMatchTheTickByTickLoopWhileTheCpuRunsAhead) {
    for (const ProgramCase& c : ProgramCases()) {
        SCOPED_TRACE(testing::Message() << "mapper " << c.mapper << ", program " << (&c - ProgramCases().data()));
        // Several programs share a mapper, so the file is named after the position in the table.
        // The subtraction works because `c` refers to an element of that one static table.
        const std::string path = WriteFile("counter" + std::to_string(&c - ProgramCases().data()) + ".nes",
                                           CounterProgramImage(c.mapper, c.rearm, c.setup));
        // `mixed` takes the two loops by turns, as a frame with the tick-by-
        // tick loop may follow one of the fast loop's.
        Console fast, plain, mixed;
        ASSERT_TRUE(fast.Load(path) && plain.Load(path) && mixed.Load(path));
        auto* fastCpu = GetComponentAs<C6502>(&fast.m_system, SLOT_CPU);
        auto* plainCpu = GetComponentAs<C6502>(&plain.m_system, SLOT_CPU);
        const uint8_t* fastRam = GetComponentAs<CMemory>(&fast.m_system, SLOT_CPU_RAM)->Data();
        const uint8_t* plainRam = GetComponentAs<CMemory>(&plain.m_system, SLOT_CPU_RAM)->Data();
        for (int frame = 0; frame < 12; ++frame) {
            // The three consoles run the same frame before anything is compared. `fast` and
            // `plain` each keep to one loop throughout, so a difference between them belongs to
            // the loop and shows in the first frame it arises.
            fast.m_system.m_clock->RunFrame();
            plain.m_system.m_clock->RunFrameTickByTick();
            // Even frames take the fast loop and odd ones the tick-by-tick loop, so whatever one
            // loop leaves behind at the end of a frame must be right for the other to start from.
            if (frame % 2 == 0) {
                mixed.m_system.m_clock->RunFrame();
            } else {
                mixed.m_system.m_clock->RunFrameTickByTick();
            }
            ASSERT_EQ(fastCpu->m_pc, plainCpu->m_pc) << "frame " << frame;
            // The program counter alone could agree while one CPU is a few cycles ahead inside the
            // instruction; the countdown rules that out.
            ASSERT_EQ(fastCpu->m_cycleCountdown, plainCpu->m_cycleCountdown) << "frame " << frame;
            ASSERT_EQ(fastCpu->m_irqHeld, plainCpu->m_irqHeld) << "the interrupt line, frame " << frame;
            // These 2048 bytes include the log at $0300. An interrupt taken at another point of
            // the loop can leave a different loop count there, even if both CPUs end the frame at
            // the same place.
            ASSERT_TRUE(std::equal(fastRam, fastRam + 2048, plainRam)) << "CPU RAM, frame " << frame;
            CStateWriter fastState, plainState;
            fast.m_system.GetComponent(SLOT_MAPPER)->SaveState(fastState);
            plain.m_system.GetComponent(SLOT_MAPPER)->SaveState(plainState);
            // Compares the mapper's saved bytes, so a counter that has drifted is caught here even
            // before its next request would come at the wrong time.
            ASSERT_EQ(fastState.Data(), plainState.Data()) << "the counter, frame " << frame;
            CStateWriter mixedState;
            mixed.m_system.GetComponent(SLOT_MAPPER)->SaveState(mixedState);
            ASSERT_EQ(mixedState.Data(), plainState.Data()) << "the counter, loops by turns, frame " << frame;
            ASSERT_TRUE(std::equal(plainRam, plainRam + 2048, GetComponentAs<CMemory>(&mixed.m_system, SLOT_CPU_RAM)->Data()))
                << "CPU RAM, loops by turns, frame " << frame;
            // Dozens of requests a frame, each period one cycle longer.
            if (frame == c.busyByFrame) {
                // The byte at $11 starts at 0 and goes up once per interrupt, so it counts them
                // until it wraps at 256. Without this check a program whose counter never fired
                // would pass the comparisons above with three equally idle consoles.
                EXPECT_GT(fastRam[0x11], 20) << "interrupts taken";
            }
        }
    }
}

}  // namespace
