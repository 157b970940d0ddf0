#include "cartridge/Cartridge.h"

CCartridge::~CCartridge() {
    if (m_loaded) Unload();
}

bool CCartridge::Load(const std::string&) { return false; }

void CCartridge::Unload() { m_loaded = false; }
