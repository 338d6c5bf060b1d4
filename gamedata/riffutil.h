// The RIFF chunk tree: a file in the RIFF chunk format (a WAV file handed to
// the sound archive) parsed into a tree of entry texts, one per chunk, and a
// node view of one entry with its children and its data.
//
// A chunk is a 4-byte identifier, a 32-bit little-endian size and that many
// bytes of data; "RIFF" and "LIST" (case-sensitive) are containers whose data
// begins with a 4-byte form type followed by child chunks. A chunk of odd size
// is followed by one pad byte.
//
// Entry text of a chunk: identifier part "/" offset "/" size, in decimal.
//   plain chunk: the 4 identifier characters (a 0 byte shown as a blank),
//                the position of its data, its size field;
//   container:   identifier + form type (8 characters, "RIFFWAVE"), the
//                position of its first child, its size field - 4.
// Each level of the tree is a TStringList whose line objects are the entry
// lists of containers (null for plain chunks). The top list holds the one
// line "STRTRIFF/0/0" whose object lists the top-level chunks.
//
// The input is outside data: sizes are unsigned 32-bit values, every chunk
// advances the parse, children are parsed only inside their container and
// inside the data, and nesting deeper than kMaxRIFFDepth is refused, so no
// input makes the parse loop or recurse without end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Streams.h"

class TStringList;
class TRIFFFile;

// Containers nested deeper than this end the parse with EReadError. A WAV
// file nests two levels; the bound only stops hostile input.
constexpr int kMaxRIFFDepth = 32;

// A view of one entry of the tree. Nodes are made on demand by
// TRIFFFile::Root (owned by the caller) and TRIFFNode::Child (owned by the
// node they were made through). Free every node before its file.
class TRIFFNode {
public:
    // Destroy: frees the children (last first), then leaves the parent's list.
    ~TRIFFNode();
    TRIFFNode(const TRIFFNode&) = delete;
    TRIFFNode& operator=(const TRIFFNode&) = delete;

    // The entry text of child i; "" for a leaf or an index out of range.
    std::string ChildName(int i) const;
    // A new node for child i, owned by this node; null for a leaf or for i
    // outside 0 to ChildCount() - 1. Every call makes a new node.
    TRIFFNode* Child(int i);
    // The node (made by Child) of the first child, in file order, whose entry
    // text begins with name without regard to ASCII case; null when none does.
    TRIFFNode* FindChild(const std::string& name);
    // A new memory stream, positioned at its end, holding Size() bytes of the
    // file's copy from Offset() (for a container: its children without the
    // form type); fewer when the copy ends sooner, empty when Size() is 0.
    std::unique_ptr<TMemoryStream> Data() const;

    const std::string& Identifier() const { return identifier_; }
    const std::string& FormType() const { return formType_; }
    bool Leaf() const { return leaf_; }
    TRIFFNode* Parent() const { return parent_; }
    int Index() const { return index_; }
    int ChildCount() const { return childCount_; }
    uint64_t Offset() const { return offset_; }
    uint64_t Size() const { return size_; }
    TRIFFFile* File() const { return file_; }
    // The nodes made through this one, in the order they were made.
    const std::vector<TRIFFNode*>& Children() const { return children_; }

private:
    friend class TRIFFFile;
    TRIFFNode(TRIFFFile* file, TRIFFNode* parent, TStringList* list, int index);

    std::string identifier_;
    std::string formType_;
    bool leaf_ = true;
    TRIFFNode* parent_ = nullptr;
    TStringList* list_ = nullptr;
    int index_ = 0;
    std::vector<TRIFFNode*> children_;
    int childCount_ = 0;
    uint64_t offset_ = 0;
    uint64_t size_ = 0;
    TRIFFFile* file_ = nullptr;
};

class TRIFFFile {
public:
    // Copies the whole of stream (from its start, whatever its position) and
    // parses it, logging "Rifferising from stream (<class>) ..." before and
    // "Successfully Rifferised. Node tree built." after. Raises EReadError
    // when the data ends inside a chunk header, a container is too small to
    // hold its form type, or containers nest deeper than kMaxRIFFDepth.
    explicit TRIFFFile(TStream& stream);
    // Frees every entry list and the copy; nodes are freed separately, first.
    ~TRIFFFile();
    TRIFFFile(const TRIFFFile&) = delete;
    TRIFFFile& operator=(const TRIFFFile&) = delete;

    // A new node for the top entry "STRTRIFF/0/0" (identifier "STRT", form
    // type "RIFF", a container of the top-level chunks). The caller owns it.
    std::unique_ptr<TRIFFNode> Root();

    // The top entry list.
    const TStringList& Entries() const { return *entries_; }
    // The copy of the input.
    const TMemoryStream& Copy() const { return data_; }

private:
    void ParseChunks(TStringList& list, uint64_t start, uint64_t limit, int depth);

    TStringList* entries_ = nullptr;
    TMemoryStream data_;
};
