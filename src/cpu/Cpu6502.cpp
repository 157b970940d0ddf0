#include "cpu/Cpu6502.h"

void C6502::Reset() {}
