// The RIFF chunk tree on any input: the parse ends (with a tree or a read
// error), every entry's data lies at or inside the copy, containers stay
// inside the nesting bound, and node views agree with their entry lists.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Streams.h"
#include "base/StringList.h"
#include "base/VellExceptions.h"
#include "fuzz/FuzzSupport.h"
#include "gamedata/riffutil.h"

namespace {

void Walk(TRIFFNode& node, size_t copySize, int depth)
{
    FUZZ_CHECK(depth <= kMaxRIFFDepth + 1, "nesting stays within the bound");
    FUZZ_CHECK(!node.Leaf() || (node.ChildCount() == 0 && node.FormType().empty()), "a leaf has no children");
    const auto data = node.Data();
    FUZZ_CHECK(uint64_t(data->Size()) <= node.Size(), "data never longer than the chunk");
    FUZZ_CHECK(data->Size() == 0 || node.Offset() + uint64_t(data->Size()) <= copySize, "data inside the copy");
    for (int i = 0; i < node.ChildCount(); ++i) {
        TRIFFNode* child = node.Child(i);
        FUZZ_CHECK(child != nullptr, "every listed child has a node");
        FUZZ_CHECK(child->Parent() == &node, "a child knows its parent");
        Walk(*child, copySize, depth + 1);
    }
    FUZZ_CHECK(node.Child(node.ChildCount()) == nullptr, "no node past the last child");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    TMemoryStream input(std::vector<uint8_t>(data, data + size));
    try {
        TRIFFFile riff(input);
        FUZZ_CHECK(riff.Copy().Bytes().size() == size, "the copy is the whole input");
        auto root = riff.Root();
        Walk(*root, size, 0);
        if (root->ChildCount() > 0) {
            TRIFFNode* top = root->Child(0);
            top->FindChild("fmt ");
            top->FindChild("data");
        }
    } catch (const EReadError&) {
    }
    return 0;
}
