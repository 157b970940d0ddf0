#include "system/Memory.h"

CMemory::CMemory(uint32_t size) : m_size(size), m_cellMask(size - 1), m_data(new uint8_t[size]()) {}
