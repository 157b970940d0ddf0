#pragma once

#include "cartridge/Board.h"

// Mapper 0: no registers. Program RAM at $6000-$7FFF when there is some;
// program ROM read-only at $8000-$FFFF (32 KB or more: the first 32 KB; 16
// KB answers twice, the chip leaving address line 14 unconnected);
// character ROM read-only or character RAM at PPU $0000-$1FFF; the
// nametables by the header's mirroring. Install is false, with the
// nametables left as they were, for four-screen mirroring.
class CNoMemoryMapper final : public CBoard {
public:
    CNoMemoryMapper() { m_mapsFourScreen = false; }
};
