/*
 * Lays the nametable RAM over PPU $2000-$3FFF by choosing, for each arrangement, a start offset in
 * the RAM and an address mask that folds the range onto it.
 */
#include "cartridge/MemoryMapper.h"

#include "system/Memory.h"

void MapNametables(CBus* ppuBus, CMemory* nametableRam, NametableArrangement arrangement) {
    constexpr uint8_t readWrite = MAP_READ | MAP_WRITE;
    switch (arrangement) {
    case NametableArrangement::HORIZONTAL:
        // The mask $03FF drops address bit 10, so $2000 and $2400 reach the same cell; the second
        // kilobyte needs another start offset and so a range of its own.
        ppuBus->MapRange(nametableRam, 0x0000, 0x03FF, readWrite, 0x2000, 0x27FF);
        ppuBus->MapRange(nametableRam, 0x0400, 0x03FF, readWrite, 0x2800, 0x2FFF);
        ppuBus->MapRange(nametableRam, 0x0000, 0x03FF, readWrite, 0x3000, 0x37FF);
        ppuBus->MapRange(nametableRam, 0x0400, 0x03FF, readWrite, 0x3800, 0x3FFF);
        break;
    case NametableArrangement::VERTICAL:
        // $2400 & $07FF is $0400 and $2800 & $07FF is 0, so one range covers all four and the
        // repeat.
        ppuBus->MapRange(nametableRam, 0x0000, 0x07FF, readWrite, 0x2000, 0x3FFF);
        break;
    case NametableArrangement::SINGLE_SCREEN:
        ppuBus->MapRange(nametableRam, 0x0000, 0x03FF, readWrite, 0x2000, 0x3FFF);
        break;
    case NametableArrangement::SINGLE_SCREEN_UPPER:
        ppuBus->MapRange(nametableRam, 0x0400, 0x03FF, readWrite, 0x2000, 0x3FFF);
        break;
    case NametableArrangement::FOUR_SCREEN:
        ppuBus->MapRange(nametableRam, 0x0000, 0x0FFF, readWrite, 0x2000, 0x3FFF);
        break;
    }
}
