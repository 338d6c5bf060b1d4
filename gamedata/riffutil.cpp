#include "gamedata/riffutil.h"

#include <algorithm>

#include "base/ByteIO.h"
#include "base/DebugLog.h"
#include "base/StringList.h"

namespace {

// The class name of a stream, for the log line.
std::string StreamClassName(TStream& stream)
{
    if (dynamic_cast<TMemoryStream*>(&stream))
        return "TMemoryStream";
    if (dynamic_cast<TFileStream*>(&stream))
        return "TFileStream";
    if (dynamic_cast<TResourceStream*>(&stream))
        return "TResourceStream";
    return "TStream";
}

bool IsContainer(const std::string& identifier) { return identifier == "RIFF" || identifier == "LIST"; }

// The identifier as shown in an entry: each 0 byte becomes a blank.
std::string ShownIdentifier(std::string id)
{
    std::replace(id.begin(), id.end(), '\0', ' ');
    return id;
}

void FreeEntryList(TStringList* list)
{
    if (!list)
        return;
    for (int i = 0; i < list->Count(); ++i)
        FreeEntryList(static_cast<TStringList*>(list->Objects(i)));
    delete list;
}

uint64_t ParseDecimal(const std::string& text)
{
    uint64_t v = 0;
    for (char c : text)
        if (c >= '0' && c <= '9')
            v = v * 10 + uint64_t(c - '0');
    return v;
}

}  // namespace

TRIFFFile::TRIFFFile(TStream& stream)
{
    DebugLogWrite("Rifferising from stream (" + StreamClassName(stream) + ") ...");
    stream.SetPosition(0);
    data_.LoadFromStream(stream);
    entries_ = new TStringList();
    auto* top = new TStringList();
    entries_->AddObject("STRTRIFF/0/0", top);
    try {
        ParseChunks(*top, 0, static_cast<uint64_t>(data_.Size()), 1);
    } catch (...) {
        FreeEntryList(entries_);
        entries_ = nullptr;
        throw;
    }
    DebugLogWrite("Successfully Rifferised. Node tree built.");
}

TRIFFFile::~TRIFFFile() { FreeEntryList(entries_); }

// Parses the chunks from start, for a list whose limit (in the counting of
// the layout, which leaves out pad bytes and counts a container's size field
// + 4) is limit. The caller has already cut limit to what lies inside the
// data and inside the parent container.
void TRIFFFile::ParseChunks(TStringList& list, uint64_t start, uint64_t limit, int depth)
{
    const ByteReader r(data_.Bytes());
    const uint64_t end = start + limit;  // never beyond the data
    uint64_t pos = 0;
    uint64_t at = start;
    while (pos + 8 < limit) {
        uint64_t id = at;
        // A 0 where an identifier should start is the pad byte after a chunk
        // of odd size.
        if (r.U8(id) == 0)
            id = at + 1;
        const std::string identifier = r.Str(id, 4);
        const uint64_t sizeField = r.U32(id + 4);
        std::string part = ShownIdentifier(identifier);
        uint64_t offset = id + 8;
        uint64_t size = sizeField;
        TStringList* children = nullptr;
        if (IsContainer(identifier)) {
            if (sizeField < 4)
                throw EReadError("RIFF container " + part + " is too small for its form type");
            if (depth >= kMaxRIFFDepth)
                throw EReadError("RIFF chunks are nested too deeply");
            part += ShownIdentifier(r.Str(id + 8, 4));
            offset = id + 12;
            size = sizeField - 4;
            // The layout lists children while they start more than 8 bytes
            // before size field - 8; they never leave the container, the
            // parent or the data.
            const uint64_t childStart = id + 12;
            uint64_t childEnd = childStart + (sizeField >= 8 ? sizeField - 8 : 0);
            childEnd = std::min(childEnd, end);
            childEnd = std::min(childEnd, static_cast<uint64_t>(data_.Size()));
            children = new TStringList();
            try {
                ParseChunks(*children, childStart, childEnd > childStart ? childEnd - childStart : 0, depth + 1);
            } catch (...) {
                FreeEntryList(children);
                throw;
            }
        }
        list.AddObject(part + "/" + std::to_string(offset) + "/" + std::to_string(size), children);
        // Every chunk moves on by at least 8: the parse always ends.
        at = id + 8 + sizeField;
        pos += size + 8;
    }
}

std::unique_ptr<TRIFFNode> TRIFFFile::Root()
{
    return std::unique_ptr<TRIFFNode>(new TRIFFNode(this, nullptr, entries_, 0));
}

TRIFFNode::TRIFFNode(TRIFFFile* file, TRIFFNode* parent, TStringList* list, int index)
    : parent_(parent), list_(list), index_(index), file_(file)
{
    const std::string& line = list->Strings(index);
    auto* entries = static_cast<TStringList*>(list->Objects(index));
    // The numbers are read from the end of the line, so an identifier that
    // holds "/" cannot shift them.
    const size_t last = line.rfind('/');
    const size_t middle = last == std::string::npos || last == 0 ? std::string::npos : line.rfind('/', last - 1);
    const std::string head = middle == std::string::npos ? line : line.substr(0, middle);
    if (middle != std::string::npos) {
        offset_ = ParseDecimal(line.substr(middle + 1, last - middle - 1));
        size_ = ParseDecimal(line.substr(last + 1));
    }
    if (entries) {
        leaf_ = false;
        identifier_ = head.substr(0, 4);
        formType_ = head.size() > 4 ? head.substr(4, 4) : std::string();
        childCount_ = entries->Count();
    } else {
        identifier_ = head.substr(0, 4);
    }
}

TRIFFNode::~TRIFFNode()
{
    while (!children_.empty())
        delete children_.back();  // each child takes itself off the list
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

std::string TRIFFNode::ChildName(int i) const
{
    if (leaf_)
        return std::string();
    const auto* entries = static_cast<TStringList*>(list_->Objects(index_));
    if (!entries || i < 0 || i >= entries->Count())
        return std::string();
    return entries->Strings(i);
}

TRIFFNode* TRIFFNode::Child(int i)
{
    if (leaf_ || i < 0 || i >= childCount_)
        return nullptr;
    auto* entries = static_cast<TStringList*>(list_->Objects(index_));
    auto* node = new TRIFFNode(file_, this, entries, i);
    children_.push_back(node);
    return node;
}

TRIFFNode* TRIFFNode::FindChild(const std::string& name)
{
    const std::string wanted = UpperCaseAscii(name);
    for (int i = 0; i < childCount_; ++i) {
        const std::string text = ChildName(i);
        if (text.size() >= wanted.size() && UpperCaseAscii(text.substr(0, wanted.size())) == wanted)
            return Child(i);
    }
    return nullptr;
}

std::unique_ptr<TMemoryStream> TRIFFNode::Data() const
{
    auto out = std::make_unique<TMemoryStream>();
    const auto& bytes = file_->Copy().Bytes();
    if (size_ == 0 || offset_ >= bytes.size())
        return out;
    const uint64_t n = std::min<uint64_t>(size_, bytes.size() - offset_);
    out->WriteBuffer(bytes.data() + offset_, static_cast<int64_t>(n));
    return out;
}
