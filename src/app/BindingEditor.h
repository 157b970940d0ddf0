#pragma once

#include "app/Bindings.h"

// The key binding dialog's logic: a copy of the bindings that the player
// changes target by target (a joypad button of player 1 or 2, an action)
// by pressing the key it should take, and that the shell takes over only
// when the dialog is confirmed.
class CBindingEditor {
public:
    explicit CBindingEditor(const CBindings& bindings) : m_bindings(bindings) {}

    // The next key pressed goes to `target`.
    void Listen(int target);
    // The target waiting for a key; -1 for none.
    int Listening() const { return m_listening; }
    // A key pressed in the dialog. While a target waits: Escape stops the
    // waiting and changes nothing; any other key becomes the target's only
    // key and leaves every other target it served (one key, one meaning).
    // True when the key was taken.
    bool Key(int key);
    // A controller input pressed in the dialog: while a target waits, it
    // becomes the target's only controller input and leaves every other
    // target it served. True when it was taken.
    bool PadInput(int input);
    // The target has no key and no controller input.
    void Clear(int target);
    // Every target gets its keys as they come.
    void RestoreDefaults();

    const CBindings& Bindings() const { return m_bindings; }

private:
    CBindings m_bindings;
    int m_listening = -1;
};
