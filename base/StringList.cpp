/*
 * Keeps text lines with their object pointers in one deque and offers lookup, name=value access,
 * sorting and conversion to and from text. Loading passes through SetText, which splits the text
 * and adds each line with AddObject; saving passes through Text. CompareStrings decides equality
 * and order for lookups, sorted insertion and Sort, so the case setting affects them all. The
 * object pointers are only stored and compared, never freed.
 */
#include "base/StringList.h"

#include <algorithm>
#include <cstring>

#include "base/Streams.h"
#include "base/VellExceptions.h"

std::string UpperCaseAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

std::string LowerCaseAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// Letters are folded to upper case, which matters for the characters between the two cases: "a_"
// comes after "ab", because '_' is 95 and 'B' is 66. Bytes are compared unsigned, so those from
// 128 up sort after ASCII.
int CompareTextAscii(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one text is the start of the other, the shorter comes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameTextAscii(const std::string& a, const std::string& b)
{
    // Folding never changes the length, so different sizes settle it without a comparison.
    return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

void TStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::Strings(int index) const
{
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].text;
}

void TStringList::SetStrings(int index, const std::string& s)
{
    CheckIndex(index);
    items_[static_cast<size_t>(index)].text = s;
}

void* TStringList::Objects(int index) const
{
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].object;
}

void TStringList::SetObjects(int index, void* object)
{
    CheckIndex(index);
    items_[static_cast<size_t>(index)].object = object;
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const
{
    if (caseSensitive_)
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    return CompareTextAscii(a, b);
}

int TStringList::AddObject(const std::string& s, void* object)
{
    if (!sorted_) {
        items_.push_back({s, object});
        return Count() - 1;
    }
    // The binary search relies on the lines already being in CompareStrings order. An equal line
    // goes after those present: adding "A" to "a", "c" without case sensitivity returns index 1.
    auto it = std::upper_bound(items_.begin(), items_.end(), s,
                               [this](const std::string& v, const Item& item) { return CompareStrings(v, item.text) < 0; });
    it = items_.insert(it, {s, object});
    return static_cast<int>(it - items_.begin());
}

void TStringList::Insert(int index, const std::string& s, void* object)
{
    // Unlike CheckIndex, this accepts index == Count(), which appends.
    if (index < 0 || index > Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, {s, object});
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

void TStringList::AddStrings(const TStringList& other)
{
    // Passing through AddObject puts each line in its place when this list is sorted, and lets a
    // derived class's override see it.
    for (const Item& item : other.items_)
        AddObject(item.text, item.object);
}

int TStringList::IndexOf(const std::string& s) const
{
    // A plain scan that works in either mode and finds the first of several equal lines.
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(items_[static_cast<size_t>(i)].text, s) == 0)
            return i;
    return -1;
}

int TStringList::IndexOfObject(const void* object) const
{
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)].object == object)
            return i;
    return -1;
}

std::string TStringList::Names(int index) const
{
    const std::string& s = Strings(index);
    const size_t eq = s.find('=');
    return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int index) const
{
    const std::string& s = Strings(index);
    const size_t eq = s.find('=');
    // Only the first '=' separates, so "a=b=c" has the name "a" and the value "b=c".
    return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

int TStringList::IndexOfName(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = items_[static_cast<size_t>(i)].text;
        const size_t eq = s.find('=');
        // Lines without '=' are passed over, even when their whole text equals the name.
        if (eq != std::string::npos && CompareStrings(s.substr(0, eq), name) == 0)
            return i;
    }
    return -1;
}

std::string TStringList::Values(const std::string& name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(const std::string& name, const std::string& value)
{
    const int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    // Only the text is replaced, so the line keeps its index and its object. The name takes the
    // spelling given here, which may differ in case from the old one.
    if (i >= 0)
        items_[static_cast<size_t>(i)].text = name + "=" + value;
    else
        Add(name + "=" + value);
}

std::string TStringList::Text() const
{
    std::string out;
    for (const Item& item : items_) {
        out += item.text;
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(const std::string& text)
{
    items_.clear();
    size_t start = 0;
    const size_t n = text.size();
    // A final line end adds no empty line, so what Text produces from lines without breaks splits
    // back into the same lines. "a\r\n\r\nb" gives "a", "" and "b".
    while (start < n) {
        size_t end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n')
            ++end;
        AddObject(text.substr(start, end - start), nullptr);
        // CR is tested before LF so that a CR LF pair counts as one break; two LFs are two.
        if (end < n && text[end] == '\r')
            ++end;
        if (end < n && text[end] == '\n')
            ++end;
        start = end;
    }
}

std::string TStringList::CommaText() const
{
    std::string out;
    for (size_t i = 0; i < items_.size(); ++i) {
        const std::string& s = items_[i].text;
        if (i)
            out += ',';
        // An empty line is written as a pair of quotes, otherwise a list holding one empty line
        // would look like an empty list. Quotes inside a line are doubled: a"b becomes "a""b".
        if (s.empty() || s.find_first_of(" ,\"") != std::string::npos) {
            out += '"';
            for (char c : s) {
                if (c == '"')
                    out += '"';
                out += c;
            }
            out += '"';
        } else {
            out += s;
        }
    }
    return out;
}

void TStringList::LoadFromStream(TStream& stream)
{
    // Reading starts at the stream's current position, not its beginning.
    SetText(stream.ReadRest());
}

void TStringList::LoadFromFile(const std::string& fileName)
{
    // The file is read before the lines are touched, so a failed read keeps them.
    const std::vector<uint8_t> bytes = ReadWholeFile(fileName);
    SetText(std::string(bytes.begin(), bytes.end()));
}

void TStringList::SaveToStream(TStream& stream) const
{
    stream.WriteString(Text());
}

void TStringList::SaveToFile(const std::string& fileName) const
{
    const std::string text = Text();
    WriteWholeFile(fileName, text.data(), text.size());
}

void TStringList::SetSorted(bool on)
{
    // Sorting happens only when the mode goes from off to on; from then on AddObject keeps the
    // order.
    if (on && !sorted_)
        Sort();
    sorted_ = on;
}

void TStringList::Sort()
{
    // The sort is stable: lines that compare equal, such as "a" and "A" without case sensitivity,
    // keep their relative order.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
}

void TStringList::CustomSort(const std::function<int(const Item&, const Item&)>& compare)
{
    std::stable_sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) { return compare(a, b) < 0; });
}
