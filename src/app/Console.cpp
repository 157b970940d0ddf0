#include "app/Console.h"

#include "cartridge/Cartridge.h"
#include "system/Controller.h"
#include "system/System.h"

CConsole::CConsole(CRenderer& video, CSoundRenderer& sound, CPerformanceCounter* counter)
    : m_system(std::make_unique<CSystem>()) {
    m_system->m_performanceCounter = counter;
    m_system->BuildComponents();
    m_system->ConnectRenderer(&video);
    m_system->ConnectSoundRenderer(&sound);
    m_controller1 = GetComponentAs<CController>(m_system.get(), SLOT_CONTROLLER1);
}

CConsole::~CConsole() {
    m_system->m_cartridge->Unload();
    m_system->DestroyComponents();
}

bool CConsole::Load(const std::string& path) {
    CCartridge& cartridge = *m_system->m_cartridge;
    cartridge.Unload();
    if (!cartridge.Load(path)) return false;
    m_system->m_tvSystem = cartridge.m_isPal == 1 ? TV_PAL : TV_NTSC;
    m_system->Reset();
    return true;
}

bool CConsole::IsLoaded() const { return m_system->m_cartridge->m_loaded; }
