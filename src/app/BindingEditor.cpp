/*
 * Edits a private copy of the bindings. Listen picks a target, and the next accepted key or
 * controller input ends the waiting and moves to that target from wherever it was bound.
 */
#include "app/BindingEditor.h"

#include <algorithm>

#include "app/Application.h"

// A target out of range stops the waiting.
void CBindingEditor::Listen(int target) { m_listening = target >= 0 && target < CBindings::TARGETS ? target : -1; }

bool CBindingEditor::Key(int key) {
    if (m_listening < 0) return false;
    const int target = m_listening;
    m_listening = -1;
    if (key == VK_ESCAPE) return true;
    // The waiting target is stripped too, which is harmless: its list is replaced below.
    for (int other = 0; other < CBindings::TARGETS; ++other) {
        std::vector<int> keys = m_bindings.Keys(other);
        keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
        m_bindings.SetKeys(other, keys);
    }
    m_bindings.SetKeys(target, {key});
    return true;
}

bool CBindingEditor::PadInput(int input) {
    // Unlike a key, an input out of range leaves the target waiting.
    if (m_listening < 0 || input < 0 || input >= PAD_INPUTS) return false;
    const int target = m_listening;
    m_listening = -1;
    for (int other = 0; other < CBindings::TARGETS; ++other) {
        std::vector<int> inputs = m_bindings.PadInputs(other);
        inputs.erase(std::remove(inputs.begin(), inputs.end(), input), inputs.end());
        m_bindings.SetPadInputs(other, inputs);
    }
    m_bindings.SetPadInputs(target, {input});
    return true;
}

void CBindingEditor::Clear(int target) {
    m_bindings.SetKeys(target, {});
    m_bindings.SetPadInputs(target, {});
}

void CBindingEditor::RestoreDefaults() {
    m_bindings = CBindings();
    m_listening = -1;
}
