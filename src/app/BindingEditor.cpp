#include "app/BindingEditor.h"

#include <algorithm>

#include "app/Application.h"

void CBindingEditor::Listen(int target) { m_listening = target >= 0 && target < CBindings::TARGETS ? target : -1; }

bool CBindingEditor::Key(int key) {
    if (m_listening < 0) return false;
    const int target = m_listening;
    m_listening = -1;
    if (key == VK_ESCAPE) return true;
    for (int other = 0; other < CBindings::TARGETS; ++other) {
        std::vector<int> keys = m_bindings.Keys(other);
        keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
        m_bindings.SetKeys(other, keys);
    }
    m_bindings.SetKeys(target, {key});
    return true;
}

void CBindingEditor::Clear(int target) { m_bindings.SetKeys(target, {}); }

void CBindingEditor::RestoreDefaults() {
    m_bindings = CBindings();
    m_listening = -1;
}
