/*
 * Saves and restores the line counter as four values in a fixed order, changing the live counter
 * only after all four check out; reloadExtra is left out, so a load keeps its current value.
 */
#include "cartridge/ScanlineCounter.h"

#include "system/StateStream.h"

void CLineCounter::SaveState(CStateWriter& state) const {
    state.U8(counter);
    state.U8(latch);
    state.Bool(reload);
    state.Bool(enabled);
}

bool CLineCounter::LoadState(CStateReader& state) {
    const uint8_t loadedCounter = state.U8();
    const uint8_t loadedLatch = state.U8();
    const uint8_t loadedReload = state.U8();
    const uint8_t loadedEnabled = state.U8();
    if (!state.Ok() || loadedReload > 1 || loadedEnabled > 1) return false;
    counter = loadedCounter;
    latch = loadedLatch;
    reload = loadedReload != 0;
    enabled = loadedEnabled != 0;
    return true;
}
