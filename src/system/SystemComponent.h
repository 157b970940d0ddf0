#pragma once

class CStateReader;
class CStateWriter;
class CSystem;

// Base of every emulated component. A component sits in one slot of a CSystem
// and finds the components it works with through the slot table at its Reset.
class CSystemComponent {
public:
    virtual ~CSystemComponent() = default;

    // Brings the component to its power-up state; the base version does nothing.
    virtual void Reset() {}

    // Save states. SaveState writes everything a later LoadState needs to
    // bring the component back to this moment; LoadState reads it back and
    // returns false when the bytes do not fit (the reader has failed). The
    // base versions hold nothing.
    virtual void SaveState(CStateWriter&) const {}
    virtual bool LoadState(CStateReader&) { return true; }

    // The system whose slot holds the component; null while it is in no slot.
    CSystem* m_system = nullptr;
};
