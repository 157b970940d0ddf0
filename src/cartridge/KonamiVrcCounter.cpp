/*
 * Advances the counter over a whole span of cycles by arithmetic instead of stepping, and predicts
 * its next request. Run and CyclesUntilRequest must agree on the cycle, and both rely on the
 * prescaler staying within 1-341, which WriteControl, Run and Load keep.
 */
#include "cartridge/KonamiVrcCounter.h"

#include "system/StateStream.h"
#include "system/Timeline.h"

void CKonamiVrcCounter::WriteControl(uint8_t written) {
    control = written & 7;
    if (Enabled()) {
        value = latch;
        prescaler = PRESCALER_PERIOD;
    }
}

bool CKonamiVrcCounter::Run(int32_t cycles) {
    if (!Enabled()) return false;
    int64_t clocks = cycles;
    if (!CountsCycles()) {
        // The prescaler passes zero once per 341 it falls.
        const int64_t fall = int64_t{PRESCALER_STEP} * cycles;
        // From 341, 114 cycles fall 342: one clock, 340 left. Another 114 leave 339, and 113 more
        // bring it back to 341.
        clocks = fall < prescaler ? 0 : (fall - prescaler) / PRESCALER_PERIOD + 1;
        prescaler = static_cast<int16_t>(prescaler - fall + clocks * PRESCALER_PERIOD);
    }
    const int64_t toRequest = 256 - value;
    if (clocks < toRequest) {
        value = static_cast<uint8_t>(value + clocks);
        return false;
    }
    // With latch $F0 and value $FE, 20 clocks request at the 2nd and the 18th and end on $F2; the
    // caller sees a single true.
    const int64_t period = 256 - latch;
    value = static_cast<uint8_t>(latch + (clocks - toRequest) % period);
    return true;
}

int64_t CKonamiVrcCounter::CyclesUntilRequest() const {
    if (!Enabled()) return CTimeline::NEVER;
    // The clock that leaves $FF requests, so $FF is one clock away: with the prescaler at 341,
    // (341 + 2) / 3 = 114 cycles.
    const int64_t clocks = 256 - value;
    if (CountsCycles()) return clocks;
    // The clocks-th pass through zero: 3 m >= prescaler + 341 (clocks - 1).
    return (prescaler + PRESCALER_PERIOD * (clocks - 1) + PRESCALER_STEP - 1) / PRESCALER_STEP;
}

void CKonamiVrcCounter::Save(CStateWriter& state, int32_t owedCycles) const {
    CKonamiVrcCounter counter = *this;
    const bool request = counter.Run(owedCycles);
    state.U8(counter.value);
    state.U8(counter.latch);
    state.U8(counter.control);
    state.U16(static_cast<uint16_t>(counter.prescaler));
    state.Bool(request);
}

bool CKonamiVrcCounter::Load(CStateReader& state, bool& request) {
    CKonamiVrcCounter counter;
    counter.value = state.U8();
    counter.latch = state.U8();
    counter.control = state.U8();
    const uint16_t loadedPrescaler = state.U16();
    // Set even when the load is then refused, so callers must check the result first.
    request = state.Bool();
    // A request comes from an enabled count wrapping.
    if (counter.control > 7 || loadedPrescaler < 1 || loadedPrescaler > PRESCALER_PERIOD ||
        (request && !counter.Enabled()))
        state.Fail();
    if (!state.Ok()) return false;
    counter.prescaler = static_cast<int16_t>(loadedPrescaler);
    *this = counter;
    return true;
}
