/*
 * Splits decompressed kernel data into sections and texts and puts it together again.
 * ParseKernelData cuts out each section by its length field, and ParseSection checks the offset
 * table before it takes the texts, keeping their stored bytes beside the decoded form.
 * BuildKernelData needs both: an item's Changed flag decides whether it is encoded again from
 * Prefix and Text or written from Original. The decode table must be filled before parsing.
 */
#include "gamedata/ff7kernel.h"

#include "base/ByteIO.h"
#include "base/VellExceptions.h"
#include "gamedata/du7ze.h"

namespace {

[[noreturn]] void Refuse(size_t section, const std::string& what)
{
    throw EFF7Error("KERNEL2.BIN section " + std::to_string(section + 1) + ": " + what);
}

// Writes the low byte first and drops the bits above 16, so the caller must check the range:
// 0x0102 becomes 02 01.
void PutU16(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void PutU32(std::string& out, uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// Takes the bytes after a section's length field. In 04 00 06 00 41 FF 42 FF the first offset, 4,
// gives two texts; the second starts at 6 and its end byte is at 7, so TextsEnd is 8.
TKernelSection ParseSection(size_t index, std::string bytes)
{
    const ByteReader in(bytes);
    TKernelSection section;
    if (bytes.size() < 2)
        Refuse(index, "too short for an offset table (" + std::to_string(bytes.size()) + " bytes)");
    const uint32_t tableEnd = in.U16(0);
    // A table of at least 2 bytes means count is at least 1, so offsets[count - 1] below exists.
    if (tableEnd < 2 || tableEnd % 2 != 0)
        Refuse(index, "the offset table's size " + std::to_string(tableEnd) + " is not a positive even number");
    if (tableEnd > bytes.size())
        Refuse(index, "the offset table (" + std::to_string(tableEnd) + " bytes) is longer than the section (" +
                          std::to_string(bytes.size()) + " bytes)");
    const size_t count = tableEnd / 2;
    std::vector<uint32_t> offsets(count);
    for (size_t i = 0; i < count; ++i) {
        offsets[i] = in.U16(2 * i);
        if (offsets[i] < tableEnd || offsets[i] > bytes.size())
            Refuse(index, "text " + std::to_string(i + 1) + " has offset " + std::to_string(offsets[i]) +
                              " outside the texts (" + std::to_string(tableEnd) + " to " +
                              std::to_string(bytes.size()) + ")");
        // Ascending order keeps the length to - from below from wrapping; equal offsets are
        // accepted and give an empty item.
        if (i > 0 && offsets[i] < offsets[i - 1])
            Refuse(index, "text " + std::to_string(i + 1) + " starts before the text ahead of it");
    }
    const size_t last = offsets[count - 1];
    const size_t end = bytes.find('\xFF', last);
    if (end == std::string::npos)
        Refuse(index, "the last text has no end byte");
    section.TextsEnd = end + 1;
    section.Items.resize(count);
    for (size_t i = 0; i < count; ++i) {
        TKernelItem& item = section.Items[i];
        const size_t from = offsets[i];
        const size_t to = i + 1 < count ? offsets[i + 1] : section.TextsEnd;
        item.Original = bytes.substr(from, to - from);
        item.EncodedLength = i + 1 < count ? static_cast<uint16_t>(to - from) : 0;
        item.Text = KernelDisplayText(item.Original, item.Prefix);
    }
    // Moved only now, because the loop above still cuts the items out of bytes.
    section.Bytes = std::move(bytes);
    return section;
}

}  // namespace

std::string KernelDisplayText(std::string_view stored, std::string& prefix)
{
    std::string text = DecodeBytes(stored);
    prefix.clear();
    if (text.starts_with(kKernelQuotePrefix)) {
        prefix = kKernelQuotePrefix;
        text.erase(0, kKernelQuotePrefix.size());
    }
    const std::string& endText = DecodeTable[0xFF];
    if (!endText.empty() && text.ends_with(endText))
        text.erase(text.size() - endText.size());
    return text;
}

TKernelData ParseKernelData(std::string_view data)
{
    const ByteReader in(data);
    TKernelData result;
    size_t pos = 0;
    // Four bytes or fewer cannot hold a length and content, so they become Tail. Each length is
    // checked against the bytes left before pos moves on, so pos stays within data and the
    // subtraction cannot wrap.
    while (data.size() - pos > 4) {
        const size_t index = result.Sections.size();
        const int32_t length = in.I32(pos);
        if (length < 0 || uint64_t(length) > data.size() - pos - 4)
            Refuse(index, "its length " + std::to_string(length) + " does not fit in the " +
                              std::to_string(data.size() - pos - 4) + " bytes that follow");
        result.Sections.push_back(ParseSection(index, std::string(data.substr(pos + 4, size_t(length)))));
        pos += 4 + size_t(length);
    }
    result.Tail = std::string(data.substr(pos));
    return result;
}

std::string BuildKernelData(const TKernelData& data, const std::vector<int>& modes, const TKernelProgress& progress)
{
    auto step = [&] {
        if (progress)
            progress();
    };
    std::string out;
    for (size_t s = 0; s < data.Sections.size(); ++s) {
        const TKernelSection& section = data.Sections[s];
        const int mode = s < modes.size() ? modes[s] : ksmCopy;
        bool changed = false;
        for (const TKernelItem& item : section.Items)
            changed = changed || item.Changed;
        if (!changed || (mode != ksmRebuildAll && mode != ksmRebuildChanged)) {
            PutU32(out, static_cast<uint32_t>(section.Bytes.size()));
            out += section.Bytes;
            // Copied items count as handled too, so the number of progress calls does not depend
            // on modes.
            for (size_t i = 0; i < section.Items.size(); ++i)
                step();
            continue;
        }
        const size_t count = section.Items.size();
        std::string table;
        std::string texts;
        for (size_t i = 0; i < count; ++i) {
            const TKernelItem& item = section.Items[i];
            // Offsets count from the start of the table: with three items and 10 bytes of text
            // written, the next starts at 16. Only starts are limited, so the last text may run
            // past 65535.
            const size_t offset = 2 * count + texts.size();
            if (offset > 0xFFFF)
                Refuse(s, "the texts grow past the 65535 bytes its offsets can reach; shorten them and save again");
            PutU16(table, static_cast<uint32_t>(offset));
            // Unchanged items bypass the text code, so their bytes do not depend on decoding and
            // encoding being exact inverses.
            texts += item.Changed ? EncodeBytesTerminated(item.Prefix + item.Text) : item.Original;
            step();
        }
        if (mode == ksmRebuildAll)
            texts.push_back('\xFF');
        else if (!section.Items.back().Changed)
            texts += section.Bytes.substr(section.TextsEnd);
        // ParseKernelData reads this field as a signed 32-bit number, hence the limit.
        const uint64_t length = uint64_t(table.size()) + texts.size();
        if (length > 0x7FFFFFFF)
            Refuse(s, "too long to write");
        PutU32(out, static_cast<uint32_t>(length));
        out += table;
        out += texts;
    }
    out += data.Tail;
    return out;
}
