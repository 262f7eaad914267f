// The copy that restores a large undo record, one table per processor
// level with loops of its own (see core/cpu.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

struct CopyKernels {
    // Copies n bytes with stores that bypass the caches where the level has
    // them: restoring a large record writes whole planes that are not read
    // again soon, and such stores save reading every destination line first.
    void (*streamCopy)(uint8_t* to, const uint8_t* from, size_t n);
    // Orders those stores before anything after it reads the bytes.
    void (*fence)();
};

extern const CopyKernels kCopyPlain;
#if defined(QUILLON_X86_LEVELS)
extern const CopyKernels kCopySse2;  // 16-byte streaming stores
#endif

}  // namespace quillon
