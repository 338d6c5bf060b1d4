// A list of 8-bit text lines, each with an optional object pointer, with the
// behaviour the system relies on: name=value lines, line splitting at CR, LF
// or CR LF when loading, CR LF line ends when saving, case-insensitive lookups
// by default, and an optional sorted mode.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

class TStream;

class TStringList {
public:
    struct Item {
        std::string text;
        void* object = nullptr;
    };

    TStringList() = default;
    virtual ~TStringList() = default;
    TStringList(const TStringList&) = default;
    TStringList& operator=(const TStringList&) = default;

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    // Strings and objects by index; raise EStringListError ("List index out of bounds (i)").
    const std::string& Strings(int index) const;
    void SetStrings(int index, const std::string& s);
    void* Objects(int index) const;
    void SetObjects(int index, void* object);
    const std::string& operator[](int index) const { return Strings(index); }

    // Appends (or inserts in order when sorted); returns the index.
    virtual int Add(const std::string& s) { return AddObject(s, nullptr); }
    virtual int AddObject(const std::string& s, void* object);
    void Insert(int index, const std::string& s, void* object = nullptr);
    void Delete(int index);
    virtual void Clear() { items_.clear(); }
    void Assign(const TStringList& other) { items_ = other.items_; }
    void AddStrings(const TStringList& other);

    int IndexOf(const std::string& s) const;
    int IndexOfObject(const void* object) const;
    int IndexOfName(const std::string& name) const;
    // The part before the first "=" ("" when the line has none).
    std::string Names(int index) const;
    // The part after the first "=" of the line whose name is given ("" when absent).
    std::string Values(const std::string& name) const;
    std::string ValueFromIndex(int index) const;
    // Sets name=value; an empty value deletes the line.
    void SetValue(const std::string& name, const std::string& value);

    // All lines, each followed by CR LF.
    std::string Text() const;
    // Replaces the lines with the text split at CR LF, LF or CR.
    void SetText(const std::string& text);
    // Lines joined by commas; lines with spaces, commas or quotes are quoted.
    std::string CommaText() const;

    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);
    void SaveToStream(TStream& stream) const;
    void SaveToFile(const std::string& fileName) const;

    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool on) { caseSensitive_ = on; }
    bool Sorted() const { return sorted_; }
    void SetSorted(bool on);
    void Sort();
    // Sorts with a comparison of two indexes' items (negative: a before b).
    void CustomSort(const std::function<int(const Item&, const Item&)>& compare);
    int CompareStrings(const std::string& a, const std::string& b) const;

    std::deque<Item>& Items() { return items_; }
    const std::deque<Item>& Items() const { return items_; }

private:
    void CheckIndex(int index) const;
    // A deque: a queue read from the front (console output) stays linear.
    std::deque<Item> items_;
    bool caseSensitive_ = false;
    bool sorted_ = false;
};

// ASCII-only case folding and comparison, the rule for archive names and lookups.
std::string UpperCaseAscii(std::string s);
std::string LowerCaseAscii(std::string s);
int CompareTextAscii(const std::string& a, const std::string& b);
bool SameTextAscii(const std::string& a, const std::string& b);
