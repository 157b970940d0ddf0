#pragma once

#include <cstdint>
#include <string>

class CSystem;

constexpr int32_t MIRROR_HORIZONTAL = 0;
constexpr int32_t MIRROR_VERTICAL = 1;
constexpr int32_t MIRROR_FOUR_SCREEN = 2;
constexpr int32_t MIRROR_MAPPER = 3;

// The cartridge record. Placeholder: the iNES loader lands with the
// cartridge work.
class CCartridge {
public:
    explicit CCartridge(CSystem* system) : m_system(system) {}
    virtual ~CCartridge();

    bool Load(const std::string& path);
    void Unload();

    CSystem* m_system;
    bool m_loaded = false;
    int32_t m_isPal = 0;
};
