// The utility library's exports. Filled in with the utility functions and the allocator.
