#include "cartridge/ScanlineCounter.h"

#include "system/StateStream.h"

void CA12Filter::SaveState(CStateWriter& state) const {
    state.Bool(m_filtering);
    state.U8(m_countdown);
}

bool CA12Filter::LoadState(CStateReader& state) {
    const uint8_t filtering = state.U8();
    const uint8_t countdown = state.U8();
    if (!state.Ok() || filtering > 1 || countdown == 0 || countdown > FILTER_READS) return false;
    m_filtering = filtering != 0;
    m_countdown = countdown;
    return true;
}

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
