// Counts heap allocations through operator new while a scope is open, so a
// test can check that a display update reuses its storage.
#pragma once

class AllocationCounter
{
  public:
    AllocationCounter();
    ~AllocationCounter();
    // Allocations since this counter was opened.
    long count() const;

  private:
    long m_start;
};
