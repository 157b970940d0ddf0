/*
 * Saves and restores the filter's flag and countdown; a flag byte above 1 or an impossible pair is
 * refused, leaving the filter unchanged.
 */
#include "system/A12Filter.h"

#include "system/StateStream.h"

void CA12Filter::SaveState(CStateWriter& state) const {
    state.Bool(m_filtering);
    state.U8(m_countdown);
}

bool CA12Filter::LoadState(CStateReader& state) {
    const uint8_t filtering = state.U8();
    const uint8_t countdown = state.U8();
    return state.Ok() && filtering <= 1 && Set(filtering != 0, countdown);
}
