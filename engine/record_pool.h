#pragma once
// Memory for the records of signature stores. A list holds 13.5 KB per
// entry; taken from the heap, every fresh 4 KB page of it costs a page fault
// of its own when it is first written, and on some systems (virtual machines
// in particular) those faults take longer than taking a signature from the
// cache. The pool maps large blocks instead and makes each 2 MB of them
// present in one step, as a huge page where the system gives one. Records
// given back are kept for the next stores, as the heap keeps freed memory.

#include "engine/signature.h"

namespace velmora {

// Room for one record, aligned for its doubles; never null (std::bad_alloc
// when there is no memory). Thread-safe.
ImageSignature* TakeRecord();
// Gives a record back for reuse; null is ignored.
void GiveRecord(ImageSignature* record) noexcept;

}  // namespace velmora
