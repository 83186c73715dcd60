#pragma once
// Memory for the samples of signature stores. A list holds one slot per
// entry; taken from the heap, every fresh 4 KB page of them costs a page
// fault of its own when it is first written, and on some systems (virtual
// machines in particular) those faults take longer than taking a signature
// from the cache. The pool maps large blocks instead and makes each 2 MB of
// them present in one step, as a huge page where the system gives one; a
// thread of the pool makes the next few present ahead of use, so that the
// thread taking slots seldom waits for fresh memory.
// Slots given back are kept for the next stores, as the heap keeps freed
// memory.

#include <cstdint>

namespace velmora {

// Room for kSampleSlot bytes, 64-byte aligned; never null (std::bad_alloc
// when there is no memory). Thread-safe.
std::uint8_t* TakeSampleSlot();
// Gives a slot back for reuse; null is ignored.
void GiveSampleSlot(std::uint8_t* slot) noexcept;

}  // namespace velmora
