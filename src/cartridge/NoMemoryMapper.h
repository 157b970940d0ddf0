#pragma once

#include "cartridge/MemoryMapper.h"

// Mapper 0: no registers. The blocks are mapped straight onto the buses and
// the mapper itself is never mapped.
class CNoMemoryMapper final : public CMemoryMapper {
public:
    uint8_t Read(CBus*, uint16_t) override { return 0; }
    void Write(CBus*, uint16_t, uint8_t) override {}

    // Program RAM at $6000-$7FFF when there is some; program ROM read-only at
    // $8000-$FFFF (32 KB or more) or $C000-$FFFF (16 KB, $8000-$BFFF left
    // unmapped); character ROM read-only or character RAM at PPU
    // $0000-$1FFF; the nametables by the header's mirroring. False, with the
    // nametables left as they were, for four-screen mirroring.
    bool Install() override;
    void ConfigureCartridge() override {}
    // No cycle work; the clock may run the PPU's dots after the hook.
    void OnCpuCycle() override {}
    static constexpr bool CYCLE_HOOK_LEAVES_PPU_ALONE = true;
};
