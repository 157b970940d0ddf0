#pragma once

class CSystem;

// Base of every emulated component. A component sits in one slot of a CSystem
// and finds the components it works with through the slot table at its Reset.
class CSystemComponent {
public:
    virtual ~CSystemComponent() = default;

    // Brings the component to its power-up state; the base version does nothing.
    virtual void Reset() {}

    // The system whose slot holds the component; null while it is in no slot.
    CSystem* m_system = nullptr;
};
