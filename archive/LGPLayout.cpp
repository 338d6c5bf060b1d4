#include "archive/LGPLayout.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

#include "base/ByteIO.h"
#include "base/Streams.h"
#include "base/StringList.h"
#include "base/VellExceptions.h"

std::string LGPReadCreator(const uint8_t* header)
{
    for (size_t i = 0; i < 12; ++i)
        if (header[i] != 0)
            return std::string(reinterpret_cast<const char*>(header) + i, 12 - i);
    return std::string();
}

int64_t LGPLayout::DataEnd() const
{
    if (Data.empty())
        return TrailerStart;
    const TLGPDataEntry& last = Data.back();
    return static_cast<int64_t>(last.HeaderPos) + static_cast<int64_t>(kLGPDataHeaderSize) + last.Length;
}

int32_t LGPLayout::IndexOfHeader(int64_t pos) const
{
    const auto it = std::lower_bound(
        Data.begin(), Data.end(), pos, [](const TLGPDataEntry& e, int64_t p) { return e.HeaderPos < p; });
    if (it == Data.end() || it->HeaderPos != pos)
        return -1;
    return static_cast<int32_t>(it - Data.begin());
}

int32_t LGPLayout::FirstInconsistentToc() const
{
    for (size_t i = 0; i < Toc.size(); ++i)
        if (IndexOfHeader(Toc[i].DataOffset) < 0)
            return static_cast<int32_t>(i);
    return -1;
}

void LGPLayout::RequireConsistent(const std::string& fileName) const
{
    const int32_t i = FirstInconsistentToc();
    if (i >= 0)
        throw ELGPError(LGPInconsistentMessage(fileName, i, Toc[static_cast<size_t>(i)]));
}

std::string LGPInconsistentMessage(const std::string& fileName, int32_t index, const TLGPTocEntry& toc)
{
    return "LGP archive \"" + fileName + "\": entry " + std::to_string(index) + " (\"" + toc.NameText()
        + "\") points at offset " + std::to_string(toc.DataOffset)
        + ", where no data entry starts; the archive is not changed";
}

std::string LGPHiddenMessage(const std::string& fileName, const std::string& what, int32_t index,
    const TLGPTocEntry& toc, bool packFirst)
{
    return "LGP archive \"" + fileName + "\" is damaged: " + what + " would hide entry " + std::to_string(index)
        + " (\"" + toc.NameText() + "\") from the updater; the archive is not changed"
        + (packFirst ? " (pack it first)" : "");
}

namespace {

// The header positions that TOC records name (inside the file, past the TOC).
class Anchors {
public:
    Anchors(const std::vector<TLGPTocEntry>& toc, int64_t tocEnd, int64_t fileSize)
    {
        for (const TLGPTocEntry& t : toc)
            if (t.DataOffset >= tocEnd && t.DataOffset + static_cast<int64_t>(kLGPDataHeaderSize) <= fileSize)
                pos_.push_back(t.DataOffset);
        std::sort(pos_.begin(), pos_.end());
        pos_.erase(std::unique(pos_.begin(), pos_.end()), pos_.end());
    }
    bool Empty() const { return pos_.empty(); }
    const std::vector<int64_t>& All() const { return pos_; }
    bool Contains(int64_t p) const { return std::binary_search(pos_.begin(), pos_.end(), p); }
    // The first anchor after p, or -1.
    int64_t After(int64_t p) const
    {
        const auto it = std::upper_bound(pos_.begin(), pos_.end(), p);
        return it == pos_.end() ? -1 : *it;
    }

private:
    std::vector<int64_t> pos_;
};

// True when the 20 name bytes read as a name this system or the game
// writes: one or more non-zero bytes, then only zero bytes.
bool PlausibleName(const uint8_t* p)
{
    size_t n = 0;
    while (n < kLGPNameSize && p[n] != 0)
        ++n;
    if (n == 0)
        return false;
    for (size_t i = n; i < kLGPNameSize; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

} // namespace

LGPLayout ReadLGPLayout(TStream& s, const std::string& fileName)
{
    LGPLayout l;
    l.FileSize = s.Size();
    if (l.FileSize > kLGPMaxArchiveSize)
        throw ELGPError("LGP archive \"" + fileName + "\" is 2 GB or larger");
    uint8_t header[kLGPHeaderSize];
    s.SetPosition(0);
    s.ReadBuffer(header, sizeof header);
    l.Creator = LGPReadCreator(header);
    const uint32_t count = GetU32(header + 12);
    const int64_t tocBytes = static_cast<int64_t>(count) * static_cast<int64_t>(kLGPTocEntrySize);
    if (tocBytes > l.FileSize - static_cast<int64_t>(kLGPHeaderSize))
        throw EReadError("LGP archive \"" + fileName + "\": the table of contents runs past the end of the file");
    l.TocEnd = static_cast<int64_t>(kLGPHeaderSize) + tocBytes;
    {
        std::vector<uint8_t> toc(static_cast<size_t>(tocBytes));
        s.ReadBuffer(toc.data(), tocBytes);
        l.Toc.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            l.Toc.push_back(TLGPTocEntry::Decode(toc.data() + static_cast<size_t>(i) * kLGPTocEntrySize));
    }

    constexpr int64_t kHeader = static_cast<int64_t>(kLGPDataHeaderSize);
    uint8_t buf[kLGPDataHeaderSize];
    const auto readAt = [&](int64_t pos) {
        if (pos < l.TocEnd || l.FileSize - pos < kHeader)
            return false;
        s.SetPosition(pos);
        s.ReadBuffer(buf, sizeof buf);
        return true;
    };
    // Whether the 24 bytes in buf make a data header that can stand at pos:
    // its data end inside the file.
    const auto headerFits = [&](int64_t pos) { return pos + kHeader + GetU32(buf + 20) <= l.FileSize; };

    const Anchors anchors(l.Toc, l.TocEnd, l.FileSize);
    // Whether a well-formed data header that a TOC record names lies strictly
    // between from and to: then the bytes at from are left-over bytes in
    // front of it, not a header or gap record that would swallow it. An
    // offset that merely points into an entry's data (damage) names no
    // well-formed header and is not believed.
    const auto namedHeaderWithin = [&](int64_t from, int64_t to) {
        uint8_t saved[kLGPDataHeaderSize];
        std::copy_n(buf, sizeof buf, saved);
        bool found = false;
        for (int64_t a = anchors.After(from); a >= 0 && a < to && !found; a = anchors.After(a))
            found = readAt(a) && headerFits(a) && PlausibleName(buf);
        std::copy_n(saved, sizeof buf, buf);
        return found;
    };
    // The data begin at the lowest TOC offset; what lies between the TOC and
    // there is the validation block. A table without records names no data:
    // everything after it is the validation block, and nothing is walked.
    int64_t start = l.TocEnd;
    if (l.Toc.empty()) {
        start = l.FileSize;
    } else if (!anchors.Empty()) {
        // A damaged TOC may make its lowest offset point into data. Then the
        // first place where a data header stands is taken instead: the end of
        // the TOC when a well-formed header stands there, else the next TOC
        // offset that holds a header.
        start = anchors.All().front();
        if (!(readAt(start) && headerFits(start))) {
            std::vector<int64_t> candidates { l.TocEnd };
            for (size_t i = 1; i < anchors.All().size() && i < 16; ++i)
                candidates.push_back(anchors.All()[i]);
            for (int64_t c : candidates) {
                if (readAt(c) && headerFits(c) && (c != l.TocEnd || PlausibleName(buf))) {
                    start = c;
                    break;
                }
            }
        }
    }
    if (start > l.TocEnd) {
        l.ValidationBlock.resize(static_cast<size_t>(start - l.TocEnd));
        s.SetPosition(l.TocEnd);
        s.ReadBuffer(l.ValidationBlock.data(), start - l.TocEnd);
    }

    // The walk goes header by header from the start, as the updater writes
    // them; TOC offsets are only checked against what it finds (an offset
    // into an entry's data does not hide that entry or those after it).
    const size_t endTextSize = kLGPEndText.size();
    int64_t p = start;
    for (;;) {
        const int64_t remaining = l.FileSize - p;
        // The end text is 14 bytes: 24 or fewer bytes left are the trailer,
        // unless a TOC record says an (empty) entry's header stands there.
        if (remaining < kHeader || (remaining == kHeader && !anchors.Contains(p)))
            break;
        s.SetPosition(p);
        s.ReadBuffer(buf, sizeof buf);
        const uint32_t marker = GetU32(buf);
        const uint32_t gap = GetU32(buf + 4);
        const bool anchored = anchors.Contains(p);
        if (!anchored && std::equal(kLGPEndText.begin(), kLGPEndText.end(), buf)) {
            // An end text that older tools left in front of an appended entry.
            const int64_t next = p + static_cast<int64_t>(endTextSize);
            if (anchors.Contains(next) || (readAt(next) && headerFits(next))) {
                p = next;
                continue;
            }
        } else if (marker == kLGPGapMarker && gap != 0 && !anchored) {
            const int64_t next = p + gap;
            if (gap >= kLGPGapRecordSize && next <= l.FileSize && !namedHeaderWithin(p, next)) {
                p = next;
                continue;
            }
        } else if (headerFits(p) && (anchored || !namedHeaderWithin(p, p + kHeader + GetU32(buf + 20)))) {
            TLGPDataEntry e;
            std::copy_n(buf, kLGPNameSize, e.Name.begin());
            e.Length = GetU32(buf + 20);
            e.HeaderPos = static_cast<int32_t>(p);
            l.Data.push_back(e);
            p += kHeader + e.Length;
            continue;
        } else if (!anchored && anchors.After(p) < 0 && PlausibleName(buf)) {
            // A data header whose data run past the end of the file, behind
            // every entry and named by no TOC record: an append that was cut
            // off (a kill, a full disk). It is free space; the next write or
            // pack drops it and puts the end text back.
            l.TailIsFreeSpace = true;
            break;
        }
        // Bytes that are neither a header nor a gap record: left-over bytes
        // when a TOC record names a header further on (the walk resumes
        // there), else the trailer.
        const int64_t next = anchors.After(p);
        if (next < 0)
            break;
        p = next;
    }
    l.TrailerStart = p;
    if (l.TailIsFreeSpace) {
        l.Trailer = std::string(kLGPEndText);
    } else if (p < l.FileSize) {
        l.Trailer.resize(static_cast<size_t>(l.FileSize - p));
        s.SetPosition(p);
        s.ReadBuffer(l.Trailer.data(), l.FileSize - p);
    }

    for (size_t i = 0; i + 1 < l.Data.size(); ++i)
        l.Data[i].Capacity = static_cast<int32_t>(l.Data[i + 1].HeaderPos - l.Data[i].HeaderPos - kHeader);
    if (!l.Data.empty())
        l.Data.back().Capacity = kLGPUnboundedCapacity;
    return l;
}

// ---- Planned changes ----

LGPFileChange::LGPFileChange(int64_t fileSize)
    : oldSize_(fileSize)
    , size_(fileSize)
{
}

void LGPFileChange::Write(int64_t pos, std::string bytes)
{
    if (bytes.empty())
        return;
    const std::string& kept = owned_.emplace_back(std::move(bytes));
    runs_.push_back({ pos, reinterpret_cast<const uint8_t*>(kept.data()), static_cast<int64_t>(kept.size()) });
}

void LGPFileChange::WriteBorrowed(int64_t pos, const uint8_t* bytes, int64_t count)
{
    if (count > 0)
        runs_.push_back({ pos, bytes, count });
}

bool LGPFileChange::Touches(int64_t from, int64_t to) const
{
    if (from >= to)
        return false;
    if (size_ < oldSize_ && to > size_ && from < oldSize_)
        return true;
    for (const Run& r : runs_)
        if (r.pos < to && r.pos + r.count > from)
            return true;
    return false;
}

void LGPFileChange::Overlay(int64_t pos, uint8_t* bytes, int64_t count) const
{
    for (const Run& r : runs_) {
        const int64_t from = std::max(pos, r.pos);
        const int64_t to = std::min(pos + count, r.pos + r.count);
        if (from < to)
            std::copy_n(r.bytes + (from - r.pos), to - from, bytes + (from - pos));
    }
}

void LGPReadCache::Read(TStream& file, int64_t pos, uint8_t* out, int64_t count)
{
    constexpr int64_t kLargest = static_cast<int64_t>(kLGPDataHeaderSize);
    // Bounded: a walk reads a few small pieces per data entry.
    constexpr size_t kMostReads = 1 << 18;
    const auto it = reads_.find(pos);
    if (it != reads_.end() && static_cast<int64_t>(it->second.size()) == count) {
        std::copy(it->second.begin(), it->second.end(), out);
        return;
    }
    file.SetPosition(pos);
    file.ReadBuffer(out, count);
    if (count > kLargest)
        return;
    if (reads_.size() >= kMostReads)
        reads_.clear();
    reads_[pos].assign(out, out + count);
}

void LGPReadCache::Follow(const LGPFileChange& change)
{
    for (auto it = reads_.begin(); it != reads_.end();) {
        const int64_t end = it->first + static_cast<int64_t>(it->second.size());
        if (end > change.NewSize()) {
            it = reads_.erase(it);
            continue;
        }
        change.Overlay(it->first, it->second.data(), static_cast<int64_t>(it->second.size()));
        ++it;
    }
}

void LGPFileChange::Apply(TStream& file) const
{
    // What the runs write over, to put back when a write fails.
    const int64_t sizeBefore = file.Size();
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> overwritten;
    for (const Run& r : runs_) {
        const int64_t n = std::min(r.pos + r.count, sizeBefore) - r.pos;
        if (n <= 0)
            continue;
        std::vector<uint8_t> old(static_cast<size_t>(n));
        file.SetPosition(r.pos);
        file.ReadBuffer(old.data(), n);
        overwritten.emplace_back(r.pos, std::move(old));
    }
    try {
        for (const Run& r : runs_) {
            file.SetPosition(r.pos);
            file.WriteBuffer(r.bytes, r.count);
        }
        if (file.Size() != size_)
            file.SetSize(size_);
    } catch (...) {
        try {
            for (auto it = overwritten.rbegin(); it != overwritten.rend(); ++it) {
                file.SetPosition(it->first);
                file.WriteBuffer(it->second.data(), static_cast<int64_t>(it->second.size()));
            }
            file.SetSize(sizeBefore);
        } catch (...) {
        }
        throw;
    }
}

namespace {

// The file as a planned change would leave it, for reading only.
class ChangedFile : public TStream {
public:
    ChangedFile(TStream& file, const LGPFileChange& change, LGPReadCache* cache)
        : file_(file)
        , change_(change)
        , cache_(cache)
    {
    }
    int64_t Read(void* buffer, int64_t count) override
    {
        const int64_t n = std::clamp<int64_t>(change_.NewSize() - pos_, 0, std::max<int64_t>(count, 0));
        uint8_t* out = static_cast<uint8_t*>(buffer);
        // Bytes of the file as it is; a file grown without a write there holds zero bytes.
        const int64_t fromFile = std::clamp<int64_t>(change_.OldSize() - pos_, 0, n);
        if (fromFile > 0) {
            if (cache_) {
                cache_->Read(file_, pos_, out, fromFile);
            } else {
                file_.SetPosition(pos_);
                file_.ReadBuffer(out, fromFile);
            }
        }
        std::fill(out + fromFile, out + n, uint8_t(0));
        change_.Overlay(pos_, out, n);
        pos_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : change_.NewSize();
        pos_ = std::max<int64_t>(0, base + offset);
        return pos_;
    }
    int64_t Size() override { return change_.NewSize(); }

private:
    TStream& file_;
    const LGPFileChange& change_;
    LGPReadCache* cache_;
    int64_t pos_ = 0;
};

} // namespace

LGPLayout ReadLGPLayoutAfter(
    TStream& file, const LGPFileChange& change, const std::string& fileName, LGPReadCache* cache)
{
    ChangedFile changed(file, change, cache);
    return ReadLGPLayout(changed, fileName);
}

int32_t LGPFirstHiddenRecord(const LGPLayout& before, const LGPLayout& after, const LGPFileChange& change,
    const std::vector<std::pair<int64_t, int64_t>>& newData)
{
    constexpr int64_t kHeader = static_cast<int64_t>(kLGPDataHeaderSize);
    for (size_t i = 0; i < before.Toc.size(); ++i) {
        const int64_t was = before.Toc[i].DataOffset;
        const int64_t pos = i < after.Toc.size() ? static_cast<int64_t>(after.Toc[i].DataOffset) : -1;
        const int32_t walkedBefore = before.IndexOfHeader(was);
        if (walkedBefore < 0 && pos == was)
            continue; // unreadable before and left alone
        const int32_t walkedAfter = after.IndexOfHeader(pos);
        if (walkedAfter < 0)
            return static_cast<int32_t>(i);
        const int64_t length = after.Data[static_cast<size_t>(walkedAfter)].Length;
        const auto written = std::find_if(
            newData.begin(), newData.end(), [pos](const std::pair<int64_t, int64_t>& d) { return d.first == pos; });
        if (written != newData.end()) {
            if (length != written->second)
                return static_cast<int32_t>(i);
            continue;
        }
        const int32_t old = before.IndexOfHeader(pos);
        if (old < 0 || before.Data[static_cast<size_t>(old)].Length != length
            || before.Data[static_cast<size_t>(old)].Name != after.Data[static_cast<size_t>(walkedAfter)].Name
            || change.Touches(pos, pos + kHeader + length))
            return static_cast<int32_t>(i);
    }
    return -1;
}

LGPRepairPlan PlanLGPRepair(TStream& file, const LGPLayout& layout, const std::string& fileName)
{
    LGPRepairPlan plan;
    // The first walked entry in file order of each name.
    std::unordered_map<std::string, int64_t> firstByName;
    for (auto it = layout.Data.rbegin(); it != layout.Data.rend(); ++it)
        firstByName[UpperCaseAscii(it->NameText())] = it->HeaderPos;
    LGPFileChange change(layout.FileSize);
    for (size_t i = 0; i < layout.Toc.size(); ++i) {
        TLGPTocEntry t = layout.Toc[i];
        const std::string name = t.NameText();
        const int32_t current = layout.IndexOfHeader(t.DataOffset);
        // A record already at data of its own name stays: after an update by
        // append, the entry's first data in file order is the stale copy.
        if (current >= 0 && SameTextAscii(layout.Data[static_cast<size_t>(current)].NameText(), name))
            continue;
        const auto found = firstByName.find(UpperCaseAscii(name));
        if (found == firstByName.end())
            continue;
        t.DataOffset = static_cast<uint32_t>(found->second);
        plan.Moves.emplace_back(static_cast<int32_t>(i), t.DataOffset);
        std::string record(kLGPTocEntrySize, '\0');
        t.Encode(reinterpret_cast<uint8_t*>(record.data()));
        change.Write(static_cast<int64_t>(kLGPHeaderSize) + static_cast<int64_t>(i) * kLGPTocEntrySize,
            std::move(record));
    }
    if (!plan.Moves.empty())
        plan.Hidden = LGPFirstHiddenRecord(layout, ReadLGPLayoutAfter(file, change, fileName), change, {});
    return plan;
}
