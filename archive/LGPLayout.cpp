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
    // Whether the end text, and nothing else, stands from pos to the end.
    const auto endTextEndsFileAt = [&](int64_t pos) {
        if (l.FileSize - pos != static_cast<int64_t>(kLGPEndText.size()))
            return false;
        char tail[kLGPEndText.size()];
        s.SetPosition(pos);
        s.ReadBuffer(tail, sizeof tail);
        return std::equal(kLGPEndText.begin(), kLGPEndText.end(), tail);
    };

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
    // Whether the entries from pos lead header by header (and over gap
    // records) to a header that a TOC record names, or to the end of the
    // file: the first one a well-formed header, each a plausible name with
    // its data inside the file, none reaching over a header that a TOC
    // record names.
    const auto reachesOverAnchor = [&](int64_t from, int64_t to) {
        const int64_t a = anchors.After(from);
        return a >= 0 && a < to;
    };
    const auto leadsToNamedHeader = [&](int64_t pos) {
        if (!(readAt(pos) && headerFits(pos) && PlausibleName(buf)))
            return false;
        int64_t q = pos + kHeader + GetU32(buf + 20);
        if (reachesOverAnchor(pos, q))
            return false;
        for (;;) {
            if (anchors.Contains(q) || q == l.FileSize || endTextEndsFileAt(q))
                return true;
            if (!readAt(q))
                return false;
            const uint32_t gap = GetU32(buf + 4);
            int64_t next = 0;
            if (GetU32(buf) == kLGPGapMarker && gap != 0) {
                if (gap < kLGPGapRecordSize || q + gap > l.FileSize)
                    return false;
                next = q + gap;
            } else if (headerFits(q) && PlausibleName(buf)) {
                next = q + kHeader + GetU32(buf + 20);
            } else {
                return false;
            }
            if (reachesOverAnchor(q, next))
                return false;
            q = next;
        }
    };
    // The data begin at the end of the TOC when a well-formed entry stands
    // there that leads to the others: a damaged offset of the first entry
    // (into the TOC, past the next entry, past the end) then does not turn
    // its data into a validation block. Otherwise they begin at the lowest TOC
    // offset, and what lies between the TOC and there is the validation
    // block. A table without records names no data: everything after it is
    // the validation block, and nothing is walked.
    int64_t start = l.TocEnd;
    if (l.Toc.empty()) {
        start = l.FileSize;
    } else if (!anchors.Empty() && anchors.All().front() != l.TocEnd && !leadsToNamedHeader(l.TocEnd)) {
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
            l.Regular = false;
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
            // Whatever else follows an end text (the rest of an interrupted
            // write) is free space, not entries.
            const int64_t next = p + static_cast<int64_t>(endTextSize);
            if (anchors.Contains(next) || (readAt(next) && headerFits(next) && PlausibleName(buf))) {
                p = next;
                l.Regular = false;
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
            // off (a kill, a full disk). It is free space (see below).
            break;
        }
        // Bytes that are neither a header nor a gap record: left-over bytes
        // when a TOC record names a header further on (the walk resumes
        // there), else the trailer.
        const int64_t next = anchors.After(p);
        if (next < 0)
            break;
        p = next;
        l.Regular = false;
    }
    for (size_t i = 0; i + 1 < l.Data.size(); ++i)
        l.Data[i].Capacity = static_cast<int32_t>(l.Data[i + 1].HeaderPos - l.Data[i].HeaderPos - kHeader);
    if (l.Data.empty()) {
        l.TrailerStart = p;
        if (p < l.FileSize) {
            l.Trailer.resize(static_cast<size_t>(l.FileSize - p));
            s.SetPosition(p);
            s.ReadBuffer(l.Trailer.data(), l.FileSize - p);
        }
        return l;
    }
    l.Data.back().Capacity = kLGPUnboundedCapacity;
    // After the last entry the end text, and exactly that, ends the file.
    // Anything else there (a cut-off append, an end text cut short, old data
    // behind the end text of an interrupted rewrite, a gap record, nothing at
    // all) is free space: the next write of any kind, and every pack, puts
    // the end text there instead and ends the file with it.
    l.TrailerStart = l.DataEnd();
    l.Trailer = std::string(kLGPEndText);
    l.TailIsFreeSpace = !endTextEndsFileAt(l.TrailerStart);
    return l;
}

// ---- Planned changes ----

LGPFileChange::LGPFileChange(int64_t fileSize)
    : oldSize_(fileSize)
{
}

int64_t LGPFileChange::NewSize(size_t steps) const
{
    const size_t n = std::min(steps, steps_.size());
    return n == 0 ? oldSize_ : steps_[n - 1].sizeAfter;
}

void LGPFileChange::Write(int64_t pos, std::string bytes)
{
    if (bytes.empty())
        return;
    const std::string& kept = owned_.emplace_back(std::move(bytes));
    WriteBorrowed(pos, reinterpret_cast<const uint8_t*>(kept.data()), static_cast<int64_t>(kept.size()));
}

void LGPFileChange::WriteBorrowed(int64_t pos, const uint8_t* bytes, int64_t count)
{
    if (count <= 0)
        return;
    Step step;
    step.pos = pos;
    step.bytes = bytes;
    step.count = count;
    step.sizeBefore = NewSize();
    step.sizeAfter = std::max(step.sizeBefore, pos + count);
    steps_.push_back(step);
}

void LGPFileChange::SetSize(int64_t size)
{
    if (size == NewSize())
        return;
    Step step;
    step.pos = size;
    step.sizeBefore = NewSize();
    step.sizeAfter = size;
    steps_.push_back(step);
}

void LGPFileChange::MarkEntryWritten(int64_t headerPos, int64_t length)
{
    if (steps_.empty())
        return;
    steps_.back().entryPos = headerPos;
    steps_.back().entryLength = length;
}

std::vector<std::pair<int64_t, int64_t>> LGPFileChange::EntriesWritten(size_t steps) const
{
    std::vector<std::pair<int64_t, int64_t>> entries;
    for (size_t i = 0; i < std::min(steps, steps_.size()); ++i)
        if (steps_[i].entryPos >= 0)
            entries.emplace_back(steps_[i].entryPos, steps_[i].entryLength);
    return entries;
}

bool LGPFileChange::Touches(int64_t from, int64_t to, size_t steps) const
{
    if (from >= to)
        return false;
    for (size_t i = 0; i < std::min(steps, steps_.size()); ++i) {
        const Step& st = steps_[i];
        if (st.bytes) {
            if (st.pos < to && st.pos + st.count > from)
                return true;
        } else if (st.sizeAfter < st.sizeBefore && st.sizeAfter < to && st.sizeBefore > from) {
            return true; // cut off
        }
    }
    return false;
}

void LGPFileChange::Overlay(int64_t pos, uint8_t* bytes, int64_t count, size_t steps) const
{
    for (size_t i = 0; i < std::min(steps, steps_.size()); ++i) {
        const Step& st = steps_[i];
        if (st.bytes) {
            const int64_t from = std::max(pos, st.pos);
            const int64_t to = std::min(pos + count, st.pos + st.count);
            if (from < to)
                std::copy_n(st.bytes + (from - st.pos), to - from, bytes + (from - pos));
        } else if (st.sizeAfter < st.sizeBefore) {
            // Cut off: should the file grow again, these bytes read as zero.
            const int64_t from = std::max(pos, st.sizeAfter);
            const int64_t to = std::min(pos + count, st.sizeBefore);
            if (from < to)
                std::fill(bytes + (from - pos), bytes + (to - pos), uint8_t(0));
        }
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
    int64_t smallest = change.OldSize();
    for (size_t i = 1; i <= change.Steps(); ++i)
        smallest = std::min(smallest, change.NewSize(i));
    for (auto it = reads_.begin(); it != reads_.end();) {
        const int64_t end = it->first + static_cast<int64_t>(it->second.size());
        // A read that some step cut into is forgotten, even when a later step
        // wrote the bytes again.
        if (end > smallest) {
            it = reads_.erase(it);
            continue;
        }
        change.Overlay(it->first, it->second.data(), static_cast<int64_t>(it->second.size()));
        ++it;
    }
}

void LGPFileChange::StateBefore(size_t i, int64_t pos, uint8_t* out, int64_t count,
    const std::vector<std::pair<int64_t, std::vector<uint8_t>>>& saved) const
{
    std::fill(out, out + count, uint8_t(0));
    for (const auto& [at, bytes] : saved) {
        const int64_t from = std::max(pos, at);
        const int64_t to = std::min(pos + count, at + static_cast<int64_t>(bytes.size()));
        if (from < to)
            std::copy_n(bytes.data() + (from - at), to - from, out + (from - pos));
    }
    Overlay(pos, out, count, i);
}

void LGPFileChange::Apply(TStream& file) const
{
    // The original bytes that some step writes over or cuts off, to put back
    // when a step fails.
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (const Step& st : steps_) {
        const int64_t from = st.bytes ? st.pos : st.sizeAfter;
        const int64_t to = std::min(st.bytes ? st.pos + st.count : st.sizeBefore, oldSize_);
        if (from < to)
            ranges.emplace_back(from, to);
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> saved;
    for (const auto& [from, to] : ranges) {
        if (!saved.empty() && from <= saved.back().first + static_cast<int64_t>(saved.back().second.size())) {
            auto& [at, bytes] = saved.back();
            const int64_t end = at + static_cast<int64_t>(bytes.size());
            if (to <= end)
                continue;
            bytes.resize(static_cast<size_t>(to - at));
            file.SetPosition(end);
            file.ReadBuffer(bytes.data() + (end - at), to - end);
            continue;
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(to - from));
        file.SetPosition(from);
        file.ReadBuffer(bytes.data(), to - from);
        saved.emplace_back(from, std::move(bytes));
    }

    size_t done = 0;
    try {
        for (; done < steps_.size(); ++done) {
            const Step& st = steps_[done];
            if (st.bytes) {
                file.SetPosition(st.pos);
                file.WriteBuffer(st.bytes, st.count);
            } else {
                file.SetSize(st.sizeAfter);
            }
        }
    } catch (...) {
        // Back through the states the steps passed, the failed step first:
        // each undo leaves the file as it was before that step.
        try {
            for (size_t i = done + 1; i-- > 0;) {
                const Step& st = steps_[i];
                const int64_t from = st.bytes ? st.pos : st.sizeAfter;
                const int64_t to = std::min(st.bytes ? st.pos + st.count : st.sizeBefore, st.sizeBefore);
                if (file.Size() > st.sizeBefore)
                    file.SetSize(st.sizeBefore);
                if (from < to) {
                    std::vector<uint8_t> old(static_cast<size_t>(to - from));
                    StateBefore(i, from, old.data(), to - from, saved);
                    file.SetPosition(from);
                    file.WriteBuffer(old.data(), to - from);
                }
            }
        } catch (...) {
        }
        throw;
    }
}

namespace {

// The file as the first steps of a planned change would leave it, for
// reading only.
class ChangedFile : public TStream {
public:
    ChangedFile(TStream& file, const LGPFileChange& change, LGPReadCache* cache, size_t steps)
        : file_(file)
        , change_(change)
        , cache_(cache)
        , steps_(steps)
        , size_(change.NewSize(steps))
    {
    }
    int64_t Read(void* buffer, int64_t count) override
    {
        const int64_t n = std::clamp<int64_t>(size_ - pos_, 0, std::max<int64_t>(count, 0));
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
        change_.Overlay(pos_, out, n, steps_);
        pos_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : size_;
        pos_ = std::max<int64_t>(0, base + offset);
        return pos_;
    }
    int64_t Size() override { return size_; }

private:
    TStream& file_;
    const LGPFileChange& change_;
    LGPReadCache* cache_;
    size_t steps_;
    int64_t size_;
    int64_t pos_ = 0;
};

} // namespace

LGPLayout ReadLGPLayoutAfter(
    TStream& file, const LGPFileChange& change, const std::string& fileName, LGPReadCache* cache, size_t steps)
{
    ChangedFile changed(file, change, cache, steps);
    return ReadLGPLayout(changed, fileName);
}

int32_t LGPFirstHiddenRecord(const LGPLayout& before, const LGPLayout& after, const LGPFileChange& change, size_t steps)
{
    constexpr int64_t kHeader = static_cast<int64_t>(kLGPDataHeaderSize);
    const std::vector<std::pair<int64_t, int64_t>> newData = change.EntriesWritten(steps);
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
        // The last entry written there is what the record reads.
        const auto written = std::find_if(
            newData.rbegin(), newData.rend(), [pos](const std::pair<int64_t, int64_t>& d) { return d.first == pos; });
        if (written != newData.rend()) {
            if (length != written->second)
                return static_cast<int32_t>(i);
            continue;
        }
        const int32_t old = before.IndexOfHeader(pos);
        if (old < 0 || before.Data[static_cast<size_t>(old)].Length != length
            || before.Data[static_cast<size_t>(old)].Name != after.Data[static_cast<size_t>(walkedAfter)].Name
            || change.Touches(pos, pos + kHeader + length, steps))
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t LGPFirstHiddenOnTheWay(TStream& file, const LGPLayout& before, const LGPFileChange& change,
    const std::string& fileName, LGPReadCache* cache, LGPLayout* layoutAfter)
{
    for (size_t n = before.Regular ? change.Steps() : 1; n <= change.Steps(); ++n) {
        LGPLayout after = ReadLGPLayoutAfter(file, change, fileName, cache, n);
        const int32_t hidden = LGPFirstHiddenRecord(before, after, change, n);
        if (hidden >= 0)
            return hidden;
        if (n == change.Steps() && layoutAfter)
            *layoutAfter = std::move(after);
    }
    return -1;
}

// ---- Planners ----

namespace {

std::string DataHeaderBytes(const std::array<char, kLGPNameSize>& name, int64_t length)
{
    std::string header(kLGPDataHeaderSize, '\0');
    std::copy(name.begin(), name.end(), header.begin());
    PutU32(reinterpret_cast<uint8_t*>(header.data()) + kLGPNameSize, static_cast<uint32_t>(length));
    return header;
}

std::string GapRecordBytes(int64_t gap)
{
    std::string record(kLGPGapRecordSize, '\0');
    PutU32(reinterpret_cast<uint8_t*>(record.data()), kLGPGapMarker);
    PutU32(reinterpret_cast<uint8_t*>(record.data()) + 4, static_cast<uint32_t>(gap));
    return record;
}

std::string TocRecordBytes(const TLGPTocEntry& toc)
{
    std::string record(kLGPTocEntrySize, '\0');
    toc.Encode(reinterpret_cast<uint8_t*>(record.data()));
    return record;
}

int64_t TocRecordPos(int32_t index)
{
    return static_cast<int64_t>(kLGPHeaderSize) + static_cast<int64_t>(index) * kLGPTocEntrySize;
}

void RequireBelow2GB(int64_t end, const std::string& fileName)
{
    if (end > kLGPMaxArchiveSize)
        throw ELGPError("LGP archive \"" + fileName + "\" would grow past 2 GB");
}

// One write of a whole entry at pos (header, data and the end text behind
// them), the file cut right after it. Whatever a kill leaves of it is either
// the complete entry, named by no record yet, or free space.
void PlanWholeEntryAt(
    int64_t pos, const std::array<char, kLGPNameSize>& name, const uint8_t* data, int64_t length, LGPFileChange& change)
{
    std::string bytes = DataHeaderBytes(name, length);
    bytes.reserve(kLGPDataHeaderSize + static_cast<size_t>(length) + kLGPEndText.size());
    if (length > 0)
        bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    bytes += kLGPEndText;
    const int64_t end = pos + static_cast<int64_t>(bytes.size());
    change.Write(pos, std::move(bytes));
    change.MarkEntryWritten(pos, length);
    if (change.NewSize() > end)
        change.SetSize(end);
}

// TOC records written one write each; or, together, in one write that
// spans them (records between them written again as they are).
void PlanTocRecords(const LGPLayout& layout, const std::vector<std::pair<int32_t, TLGPTocEntry>>& records,
    bool together, LGPFileChange& change)
{
    if (!together || records.size() < 2) {
        for (const auto& [index, toc] : records)
            change.Write(TocRecordPos(index), TocRecordBytes(toc));
        return;
    }
    int32_t lo = records.front().first;
    int32_t hi = lo;
    for (const auto& record : records) {
        lo = std::min(lo, record.first);
        hi = std::max(hi, record.first);
    }
    std::vector<TLGPTocEntry> span(layout.Toc.begin() + lo, layout.Toc.begin() + hi + 1);
    for (const auto& [index, toc] : records)
        span[static_cast<size_t>(index - lo)] = toc;
    std::string bytes;
    for (const TLGPTocEntry& t : span)
        bytes += TocRecordBytes(t);
    change.Write(TocRecordPos(lo), std::move(bytes));
}

void PlanRepoint(
    const LGPLayout& layout, const std::vector<int32_t>& records, int64_t pos, bool together, LGPFileChange& change)
{
    std::vector<std::pair<int32_t, TLGPTocEntry>> moved;
    for (int32_t r : records) {
        TLGPTocEntry t = layout.Toc[static_cast<size_t>(r)];
        t.DataOffset = static_cast<uint32_t>(pos);
        moved.emplace_back(r, t);
    }
    PlanTocRecords(layout, moved, together, change);
}

// The end text right behind end, ending the file: cut first, so that no
// state leaves the end text in front of old bytes.
void PlanEndTextAt(int64_t end, LGPFileChange& change)
{
    change.SetSize(end);
    change.Write(end, std::string(kLGPEndText));
}

} // namespace

int64_t LGPPlanAppend(const LGPLayout& layout, const std::array<char, kLGPNameSize>& name, const uint8_t* data,
    int64_t length, const std::vector<int32_t>& records, LGPFileChange& change, const std::string& fileName,
    bool together)
{
    const int64_t pos = layout.DataEnd();
    if (length > INT32_MAX)
        throw ELGPError("LGP archive \"" + fileName + "\" would grow past 2 GB");
    RequireBelow2GB(
        pos + static_cast<int64_t>(kLGPDataHeaderSize) + length + static_cast<int64_t>(kLGPEndText.size()), fileName);
    PlanWholeEntryAt(pos, name, data, length, change);
    PlanRepoint(layout, records, pos, together, change);
    return pos;
}

void LGPPlanRewrite(const LGPLayout& layout, int32_t index, const std::array<char, kLGPNameSize>& name,
    const uint8_t* data, int64_t length, LGPFileChange& change, const std::string& fileName, bool together)
{
    constexpr int64_t kHeader = static_cast<int64_t>(kLGPDataHeaderSize);
    constexpr int64_t kGap = static_cast<int64_t>(kLGPGapRecordSize);
    constexpr int64_t kEnd = static_cast<int64_t>(kLGPEndText.size());
    const TLGPDataEntry& e = layout.Data[static_cast<size_t>(index)];
    const bool last = index + 1 == static_cast<int32_t>(layout.Data.size());
    const int64_t h = e.HeaderPos;
    const int64_t oldLength = e.Length;
    const int64_t dataEnd = layout.DataEnd();
    std::vector<int32_t> readers;
    for (size_t i = 0; i < layout.Toc.size(); ++i)
        if (layout.Toc[i].DataOffset == static_cast<uint32_t>(h))
            readers.push_back(static_cast<int32_t>(i));

    // Where the walk goes on behind the entry while it is rewritten, and the
    // room up to there (at least the new length, and never 1 to 7 bytes more).
    int64_t next = h + kHeader + e.Capacity;
    // The last entry has room behind it up to the end text for a shorter
    // length that leaves a gap record (or none); any other length needs room
    // further out, up to a copy of the new entry linked by a gap record where
    // the entry's data end.
    const bool linked = last && length != oldLength && length > oldLength - kGap;
    const bool copied = !readers.empty() || linked;
    if (last)
        next = dataEnd;
    if (copied) {
        // A copy of the new entry behind the last entry, for the records that
        // read the entry while it is rewritten. Until a link to a copy further
        // out is written, the copy is free space behind the end text, with
        // zero bytes in between (never a name, so the end text is not taken
        // for one that older tools left between entries).
        int64_t copyPos = dataEnd;
        if (linked) {
            copyPos = std::max(dataEnd + kEnd + kGap, h + kHeader + length + kGap);
            if (layout.TailIsFreeSpace)
                PlanEndTextAt(dataEnd, change);
            next = copyPos;
        }
        RequireBelow2GB(copyPos + kHeader + length + kEnd, fileName);
        PlanWholeEntryAt(copyPos, name, data, length, change);
        if (copyPos != dataEnd)
            change.Write(dataEnd, GapRecordBytes(copyPos - dataEnd));
        PlanRepoint(layout, readers, copyPos, together, change);
    }

    // The entry rewritten where it stands, while the walk still goes from its
    // header to next: new bytes that reach beyond the old data (into the room
    // behind them, where the gap record or the link to the copy is) first
    // need a header whose length spans the whole room; the new header comes
    // last.
    const int64_t room = next - h - kHeader;
    std::string body(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    if (room != length)
        body += GapRecordBytes(room - length);
    const bool covered = static_cast<int64_t>(body.size()) > oldLength;
    if (covered)
        change.Write(h, DataHeaderBytes(e.Name, room));
    change.Write(h + kHeader, std::move(body));
    if (covered || length != oldLength || name != e.Name)
        change.Write(h, DataHeaderBytes(name, length));
    change.MarkEntryWritten(h, length);

    if (!readers.empty())
        PlanRepoint(layout, readers, h, together, change);
    // The copy, and behind the last entry everything up to the end text, cut off.
    if (last) {
        const int64_t end = h + kHeader + length;
        if (copied || end != dataEnd || layout.TailIsFreeSpace)
            PlanEndTextAt(end, change);
    } else if (copied || layout.TailIsFreeSpace) {
        PlanEndTextAt(dataEnd, change);
    }
}

void LGPPlanTocWrites(const LGPLayout& layout, const std::vector<std::pair<int32_t, TLGPTocEntry>>& records,
    LGPFileChange& change, int way)
{
    PlanTocRecords(layout, records, (way & 1) != 0, change);
    if (way < 2)
        LGPPlanDropFreeSpace(layout, change);
}

void LGPPlanDropFreeSpace(const LGPLayout& layout, LGPFileChange& change)
{
    if (!layout.Data.empty() && layout.TailIsFreeSpace)
        PlanEndTextAt(layout.DataEnd(), change);
}

LGPRepairPlan PlanLGPRepair(TStream& file, const LGPLayout& layout, const std::string& fileName)
{
    LGPRepairPlan plan;
    // The first walked entry in file order of each name.
    std::unordered_map<std::string, int64_t> firstByName;
    for (auto it = layout.Data.rbegin(); it != layout.Data.rend(); ++it)
        firstByName[UpperCaseAscii(it->NameText())] = it->HeaderPos;
    std::vector<std::pair<int32_t, TLGPTocEntry>> records;
    for (size_t i = 0; i < layout.Toc.size(); ++i) {
        TLGPTocEntry t = layout.Toc[i];
        const std::string name = t.NameText();
        const int32_t current = layout.IndexOfHeader(t.DataOffset);
        // A record already at data of its own name stays: after an update by
        // append, the entry's first data in file order is the stale copy.
        if (current >= 0 && SameTextAscii(layout.Data[static_cast<size_t>(current)].NameText(), name))
            continue;
        const auto found = firstByName.find(UpperCaseAscii(name));
        if (found == firstByName.end()) {
            if (current < 0)
                plan.Unreadable.push_back(static_cast<int32_t>(i));
            continue;
        }
        t.DataOffset = static_cast<uint32_t>(found->second);
        plan.Moves.emplace_back(static_cast<int32_t>(i), t.DataOffset);
        records.emplace_back(static_cast<int32_t>(i), t);
    }
    if (!plan.Moves.empty()) {
        LGPLayout after;
        LGPReadCache cache;
        // In the way TRawLGPFile writes them: the first that hides no entry.
        for (int way = 0; way < kLGPTocWriteWays; ++way) {
            LGPFileChange change(layout.FileSize);
            LGPPlanTocWrites(layout, records, change, way);
            plan.Hidden = LGPFirstHiddenOnTheWay(file, layout, change, fileName, &cache, &after);
            if (plan.Hidden < 0)
                break;
        }
        if (plan.Hidden < 0) {
            // Re-pointed records change where the walk resumes: a record
            // left alone may come to point at a header the walk now finds.
            plan.Unreadable.erase(
                std::remove_if(plan.Unreadable.begin(), plan.Unreadable.end(),
                    [&](int32_t i) { return after.IndexOfHeader(after.Toc[static_cast<size_t>(i)].DataOffset) >= 0; }),
                plan.Unreadable.end());
        }
    }
    return plan;
}
