// The binary-tree LZSS encoder: a 4096-byte ring, lookahead 18, threshold 2,
// with one binary search tree of ring strings per first byte. Faster than the
// exhaustive built-in finders of FFLZs.h, and it may reference the byte just
// before the current one (distance 1), which the built-in encoder never does.
#pragma once

#include "archive/FFLZs.h"

// Compresses source from its current position to its end and writes the
// complete LZS data (header and body) into destination at its position,
// leaving destination's position after it. progress is called with (source
// position, source size) after the first item, then about every 1024 input
// bytes, and once at the end; an empty progress routine is allowed. The
// source is read in blocks; its read errors reach the caller and leave
// destination unchanged. Raises ELZSError for 2 GB of input or more.
void LZSCompressTree(TStream& source, TMemoryStream& destination, TProgressProc progress);
