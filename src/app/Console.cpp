/*
 * Keeps one system alive from building to teardown; a caller loads a path or an image, may prepare
 * the new cartridge, then calls PowerOn to pick the TV system and reset.
 */
#include "app/Console.h"

#include <sstream>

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
    m_controller2 = GetComponentAs<CController>(m_system.get(), SLOT_CONTROLLER2);
}

CConsole::~CConsole() {
    // The cartridge is reached through the system, so it is unloaded while the fixed components
    // still exist.
    m_system->m_cartridge->Unload();
    m_system->DestroyComponents();
}

bool CConsole::Load(const std::string& path) { return m_system->m_cartridge->Load(path); }

bool CConsole::LoadImage(const std::vector<uint8_t>& image) {
    std::istringstream stream(std::string(image.begin(), image.end()), std::ios::binary);
    return m_system->m_cartridge->LoadImage(stream);
}

void CConsole::PowerOn() {
    // A value other than 1 gives NTSC, and the choice is in place before the reset runs.
    m_system->m_tvSystem = m_system->m_cartridge->m_isPal == 1 ? TV_PAL : TV_NTSC;
    m_system->Reset();
}

bool CConsole::IsLoaded() const { return m_system->m_cartridge->m_loaded; }
