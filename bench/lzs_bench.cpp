// LZS compression and decompression speed of every built-in method.
//
//   lzs_bench [--corpus DIR] [--out DIR] [benchmark options]
//
// The corpus is generated (deterministic, a few MB: field-level-like files
// with script, dialogue text, tables and image pages; plain text; pseudo-random
// data of several degrees of redundancy) unless --corpus names a folder, whose
// regular files are used instead. --out writes each method's compressed form
// of each file as NAME.METHOD.lzs (METHOD none, 8bit, 16bit, tree). At the end
// a table gives, per method, total input bytes, total compressed bytes,
// compression MB/s of input and decompression MB/s of output (MB = 10^6 bytes,
// per second of the thread's CPU time); a second table gives the same work
// done by the classic 1989 LZSS, built in here from its published algorithm,
// and each method's size and speeds as multiples of it. With
// --benchmark_repetitions=N the best of the N runs counts; the tables are
// built from the runs themselves, so --benchmark_report_aggregates_only
// leaves them empty.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/FFLZs.h"
#include "archive/FFLzs2.h"
#include "tests/fixtures/SeededRandom.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct CorpusFile {
    std::string name;
    Bytes data;
};

struct Method {
    const char* name;
    TMatchFinder method;
};

const Method kMethods[] = {
    { "none", MatchFinderNone },
    { "8bit", MatchFinder8 },
    { "16bit", MatchFinder16 },
    { "tree", LZSMethodTree },
};
constexpr int kMethodCount = 4;

std::vector<CorpusFile> g_corpus;
std::vector<TMemoryStream> g_compressed[kMethodCount];
size_t g_inputBytes = 0;
size_t g_compressedBytes[kMethodCount] = {};

// ------------------------------------------------------------------ generated corpus

using Random = SeededRandom;

const char* const kWords[] = { "the", "a", "to", "and", "of", "you", "I", "is", "it", "that", "we", "in", "what",
    "this", "for", "Cloud", "Tifa", "Barret", "Aerith", "Shinra", "Midgar", "train", "reactor", "planet", "Mako",
    "SOLDIER", "sector", "slums", "church", "flower", "materia", "sword", "gil", "Hey", "Huh", "Let's", "go", "where",
    "are", "don't", "know", "there", "here", "just", "can't", "Sephiroth", "remember", "something", "wrong", "about",
    "Avalanche", "mission", "bomb", "escape" };
constexpr uint32_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

void AppendText(Bytes& out, Random& r, size_t n)
{
    const size_t end = out.size() + n;
    while (out.size() < end) {
        const char* w = kWords[r.Skewed(kWordCount)];
        out.insert(out.end(), w, w + std::strlen(w));
        const uint32_t p = r.Below(14);
        const char* sep = p == 0 ? ".\r\n" : p == 1 ? ", " : p == 2 ? "!\r\n" : p == 3 ? "?\r\n" : " ";
        out.insert(out.end(), sep, sep + std::strlen(sep));
    }
    out.resize(end);
}

// A field-level-like file: section offsets, script code, a dialogue block in
// the game's text code, tables of small 16- and 32-bit values, image pages
// built from tiles, and zero padding.
Bytes FieldLevel(Random& r)
{
    Bytes f(2 + 4 * 9, 0);
    f[2] = 9;
    // Script: a few common idioms with varying arguments.
    const size_t scriptEnd = f.size() + 4000 + r.Below(8000);
    while (f.size() < scriptEnd) {
        switch (r.Below(6)) {
        case 0:
            f.insert(f.end(), { 0x5F, 0x00, uint8_t(r.Skewed(40)), 0x00 });
            break;
        case 1:
            f.insert(f.end(), { 0x24, uint8_t(r.Skewed(8)), 0x00, uint8_t(r.Below(256)), 0x00 });
            break;
        case 2:
            f.insert(f.end(), { 0x10, uint8_t(r.Skewed(200)) });
            break;
        case 3:
            f.insert(f.end(), { 0x80, 0x03, uint8_t(r.Skewed(32)), uint8_t(r.Below(4)), 0x00, 0x00 });
            break;
        case 4:
            f.insert(f.end(), { 0x40, 0x00, uint8_t(r.Skewed(60)), 0x00, 0x00, 0x00, 0x00 });
            break;
        default:
            f.push_back(uint8_t(r.Below(256)));
            break;
        }
    }
    // Dialogue: strings in the game's text code (letters less 0x20), ending in 0xFF.
    const int strings = 20 + static_cast<int>(r.Below(60));
    for (int i = 0; i < strings; ++i) {
        Bytes t;
        AppendText(t, r, 20 + r.Below(180));
        for (uint8_t c : t)
            f.push_back(c >= 0x20 ? uint8_t(c - 0x20) : 0xE7);
        f.push_back(0xFF);
    }
    // Tables: records of small values.
    const int records = 200 + static_cast<int>(r.Below(600));
    for (int i = 0; i < records; ++i) {
        const int16_t x = static_cast<int16_t>(static_cast<int>(r.Skewed(2000)) - 1000);
        const int16_t y = static_cast<int16_t>(static_cast<int>(r.Skewed(2000)) - 1000);
        f.insert(f.end(),
            { uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), uint8_t(i), uint8_t(i >> 8),
                uint8_t(r.Skewed(16)), 0x00, 0x00, 0x00, uint8_t(r.Below(3)), 0x00 });
    }
    f.insert(f.end(), 16 + r.Below(200), 0);
    // Image pages: 16x16 tiles of palette indexes, drawn from a small tile set
    // with a few variations, some tiles empty.
    const int pages = 1 + static_cast<int>(r.Below(2));
    std::vector<Bytes> tiles(24, Bytes(256));
    for (auto& t : tiles) {
        const uint8_t base = static_cast<uint8_t>(r.Below(200));
        for (int i = 0; i < 256; ++i)
            t[i] = static_cast<uint8_t>(base + r.Skewed(24) + ((i / 16 + i % 16) & 3));
    }
    for (int p = 0; p < pages; ++p) {
        Bytes page(256 * 256, 0);
        for (int ty = 0; ty < 16; ++ty)
            for (int tx = 0; tx < 16; ++tx) {
                if (r.Below(6) == 0)
                    continue;
                const Bytes& t = tiles[r.Skewed(24)];
                const bool vary = r.Below(3) == 0;
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        uint8_t v = t[y * 16 + x];
                        if (vary && r.Below(8) == 0)
                            v = static_cast<uint8_t>(v + 1);
                        page[(ty * 16 + y) * 256 + tx * 16 + x] = v;
                    }
            }
        f.insert(f.end(), page.begin(), page.end());
    }
    f.insert(f.end(), 4 + r.Below(64), 0);
    return f;
}

// Pseudo-random bytes in which a share of the output repeats an earlier run.
Bytes Redundant(Random& r, size_t n, unsigned repeatPercent)
{
    Bytes b;
    b.reserve(n);
    while (b.size() < n) {
        if (b.size() > 64 && r.Below(100) < repeatPercent) {
            const size_t back = 1 + r.Below(static_cast<uint32_t>(std::min<size_t>(b.size(), 4000)));
            const size_t len = 3 + r.Skewed(40);
            const size_t from = b.size() - back;
            for (size_t i = 0; i < len; ++i)
                b.push_back(b[from + i]);
        } else {
            b.push_back(static_cast<uint8_t>(r.Next()));
        }
    }
    b.resize(n);
    return b;
}

std::vector<CorpusFile> GeneratedCorpus()
{
    std::vector<CorpusFile> c;
    Random r(20240601);
    for (int i = 0; i < 24; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "field%02d", i);
        c.push_back({ name, FieldLevel(r) });
    }
    {
        Bytes t;
        AppendText(t, r, 1 << 20);
        c.push_back({ "text", t });
    }
    for (unsigned pct : { 0u, 30u, 60u, 90u }) {
        char name[32];
        std::snprintf(name, sizeof name, "random%02u", pct);
        c.push_back({ name, Redundant(r, 256 * 1024, pct) });
    }
    return c;
}

std::vector<CorpusFile> FolderCorpus(const std::string& folder)
{
    std::vector<CorpusFile> c;
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file())
            paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
        std::ifstream in(p, std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        c.push_back({ p.filename().string(), std::move(data) });
    }
    return c;
}


// ------------------------------------------------------------------ the classic 1989 LZSS
//
// The public-domain LZSS of 1989 as its published algorithm describes it, so
// that the built-in methods are measured against it in the same run: a
// 4096-byte ring whose first 4078 bytes start as a fill byte, strings of up to
// 18 bytes, one binary search tree of ring strings per first byte, references
// of 3 bytes or more (threshold 2), groups of a flag byte (1 = literal) and
// eight items. Bytes are read and written one at a time, as the original does
// through its file calls. With a zero fill its body is LZS data, so it runs
// here with zeros and the 4-byte header, and its output decodes with the
// system's decoder.
namespace classic1989 {

constexpr int N = 4096;      // ring size
constexpr int F = 18;        // longest string
constexpr int THRESHOLD = 2; // a string this long or shorter goes as literals
constexpr int NIL = N;       // "no node"

// Reads the source a byte at a time (-1 at its end).
struct ByteSource {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int Next() { return at < size ? data[at++] : -1; }
};

struct Encoder {
    uint8_t text[N + F - 1] = {};
    int lson[N + 1];
    int rson[N + 257];
    int dad[N + 1];
    int matchPosition = 0;
    int matchLength = 0;

    Encoder()
    {
        for (int i = N + 1; i <= N + 256; ++i)
            rson[i] = NIL;
        for (int i = 0; i < N; ++i)
            dad[i] = NIL;
    }

    void InsertNode(int r)
    {
        int cmp = 1;
        const uint8_t* key = &text[r];
        int p = N + 1 + key[0];
        rson[r] = lson[r] = NIL;
        matchLength = 0;
        for (;;) {
            if (cmp >= 0) {
                if (rson[p] == NIL) {
                    rson[p] = r;
                    dad[r] = p;
                    return;
                }
                p = rson[p];
            } else {
                if (lson[p] == NIL) {
                    lson[p] = r;
                    dad[r] = p;
                    return;
                }
                p = lson[p];
            }
            int i = 1;
            for (; i < F; ++i) {
                cmp = key[i] - text[p + i];
                if (cmp != 0)
                    break;
            }
            if (i > matchLength) {
                matchPosition = p;
                matchLength = i;
                if (matchLength >= F)
                    break;
            }
        }
        // The new string equals node p: it takes p's place.
        dad[r] = dad[p];
        lson[r] = lson[p];
        rson[r] = rson[p];
        dad[lson[p]] = r;
        dad[rson[p]] = r;
        if (rson[dad[p]] == p)
            rson[dad[p]] = r;
        else
            lson[dad[p]] = r;
        dad[p] = NIL;
    }

    void DeleteNode(int p)
    {
        if (dad[p] == NIL)
            return;
        int q;
        if (rson[p] == NIL) {
            q = lson[p];
        } else if (lson[p] == NIL) {
            q = rson[p];
        } else {
            q = lson[p];
            if (rson[q] != NIL) {
                while (rson[q] != NIL)
                    q = rson[q];
                rson[dad[q]] = lson[q];
                dad[lson[q]] = dad[q];
                lson[q] = lson[p];
                dad[lson[p]] = q;
            }
            rson[q] = rson[p];
            dad[rson[p]] = q;
        }
        dad[q] = dad[p];
        if (rson[dad[p]] == p)
            rson[dad[p]] = q;
        else
            lson[dad[p]] = q;
        dad[p] = NIL;
    }

    void Encode(ByteSource& in, Bytes& out)
    {
        uint8_t code[17];
        code[0] = 0;
        int codeLength = 1;
        uint8_t mask = 1;
        int s = 0;
        int r = N - F;
        int len = 0;
        for (; len < F; ++len) {
            const int c = in.Next();
            if (c < 0)
                break;
            text[r + len] = static_cast<uint8_t>(c);
        }
        if (len == 0)
            return;
        for (int i = 1; i <= F; ++i)
            InsertNode(r - i);
        InsertNode(r);
        do {
            if (matchLength > len)
                matchLength = len;
            if (matchLength <= THRESHOLD) {
                matchLength = 1;
                code[0] |= mask;
                code[codeLength++] = text[r];
            } else {
                code[codeLength++] = static_cast<uint8_t>(matchPosition);
                code[codeLength++]
                    = static_cast<uint8_t>(((matchPosition >> 4) & 0xF0) | (matchLength - (THRESHOLD + 1)));
            }
            mask = static_cast<uint8_t>(mask << 1);
            if (mask == 0) {
                for (int i = 0; i < codeLength; ++i)
                    out.push_back(code[i]);
                code[0] = 0;
                codeLength = 1;
                mask = 1;
            }
            const int lastMatchLength = matchLength;
            int i = 0;
            for (; i < lastMatchLength; ++i) {
                const int c = in.Next();
                if (c < 0)
                    break;
                DeleteNode(s);
                text[s] = static_cast<uint8_t>(c);
                if (s < F - 1)
                    text[s + N] = static_cast<uint8_t>(c);
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                InsertNode(r);
            }
            while (i++ < lastMatchLength) {
                DeleteNode(s);
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                if (--len)
                    InsertNode(r);
            }
        } while (len > 0);
        for (int i = 0; i < codeLength && codeLength > 1; ++i)
            out.push_back(code[i]);
    }
};

// Complete LZS data: the 4-byte body length, then the 1989 encoder's output.
Bytes Compress(const Bytes& data)
{
    Bytes out(4, 0);
    auto encoder = std::make_unique<Encoder>();
    ByteSource in { data.data(), data.size() };
    encoder->Encode(in, out);
    const uint32_t body = static_cast<uint32_t>(out.size() - 4);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(body >> (8 * i));
    return out;
}

// The 1989 decoder: a ring of N bytes, a flag byte whose high byte counts the
// items left, bytes read and written one at a time.
Bytes Decompress(const Bytes& lzs)
{
    Bytes out;
    uint8_t text[N] = {};
    ByteSource in { lzs.data(), lzs.size(), 4 };
    int r = N - F;
    unsigned flags = 0;
    for (;;) {
        flags >>= 1;
        if ((flags & 256) == 0) {
            const int c = in.Next();
            if (c < 0)
                break;
            flags = static_cast<unsigned>(c) | 0xFF00;
        }
        if (flags & 1) {
            const int c = in.Next();
            if (c < 0)
                break;
            out.push_back(static_cast<uint8_t>(c));
            text[r++] = static_cast<uint8_t>(c);
            r &= N - 1;
        } else {
            int i = in.Next();
            const int j = in.Next();
            if (j < 0)
                break;
            i |= (j & 0xF0) << 4;
            const int length = (j & 0x0F) + THRESHOLD;
            for (int k = 0; k <= length; ++k) {
                const uint8_t c = text[(i + k) & (N - 1)];
                out.push_back(c);
                text[r++] = c;
                r &= N - 1;
            }
        }
    }
    return out;
}

} // namespace classic1989

// ------------------------------------------------------------------ benchmarks

std::unique_ptr<TMemoryStream> CompressWith(TMatchFinder method, const Bytes& data)
{
    LZSMethod = method;
    TMemoryStream source { Bytes(data) };
    return LZSCompress(source);
}

void BM_Compress(benchmark::State& state, int m)
{
    std::vector<TMemoryStream> sources;
    for (const CorpusFile& f : g_corpus)
        sources.emplace_back(Bytes(f.data));
    LZSMethod = kMethods[m].method;
    for (auto _ : state) {
        for (TMemoryStream& s : sources) {
            auto out = LZSCompress(s);
            benchmark::DoNotOptimize(out->Memory());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_inputBytes));
}

void BM_Decompress(benchmark::State& state, int m)
{
    for (auto _ : state) {
        for (const TMemoryStream& s : g_compressed[m]) {
            auto out = LZSDecompressFast(s);
            benchmark::DoNotOptimize(out->Memory());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_inputBytes));
}

Bytes g_classicCompressed;
std::vector<Bytes> g_classicOutputs;
size_t g_classicBytes = 0;

void BM_CompressClassic(benchmark::State& state)
{
    for (auto _ : state) {
        for (const CorpusFile& f : g_corpus) {
            Bytes out = classic1989::Compress(f.data);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_inputBytes));
}

void BM_DecompressClassic(benchmark::State& state)
{
    for (auto _ : state) {
        for (const Bytes& lzs : g_classicOutputs) {
            Bytes out = classic1989::Decompress(lzs);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_inputBytes));
}

// Keeps the runs for the closing table. The rates use the thread's CPU time,
// which a busy machine disturbs less than the wall clock.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.cpu_accumulated_time <= 0)
                continue;
            // With --benchmark_repetitions the best run counts.
            const double rate = double(g_inputBytes) * double(run.iterations) / run.cpu_accumulated_time / 1e6;
            double& best = mbps_[run.benchmark_name()];
            best = std::max(best, rate);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double MBps(const std::string& name) const
    {
        // Names may carry suffixes such as "/repeats:3".
        for (const auto& [key, value] : mbps_)
            if (key == name || key.rfind(name + "/", 0) == 0)
                return value;
        return 0.0;
    }

private:
    std::map<std::string, double> mbps_;
};

void PrintTable(const TableReporter& reporter)
{
    std::printf("\n%-6s %14s %16s %8s %14s %16s\n", "method", "input bytes", "compressed bytes", "ratio",
        "compress MB/s", "decompress MB/s");
    for (int m = 0; m < kMethodCount; ++m) {
        const std::string name = kMethods[m].name;
        std::printf("%-6s %14zu %16zu %8.3f %14.1f %16.1f\n", name.c_str(), g_inputBytes, g_compressedBytes[m],
            double(g_compressedBytes[m]) / double(std::max<size_t>(g_inputBytes, 1)), reporter.MBps("Compress/" + name),
            reporter.MBps("Decompress/" + name));
    }

    // The same work by the classic 1989 LZSS, and each method's speed as a
    // multiple of it.
    const double classicIn = reporter.MBps("Compress/lzss1989");
    const double classicOut = reporter.MBps("Decompress/lzss1989");
    std::printf("\nclassic 1989 LZSS: compressed bytes %zu, ratio %.3f, compress %.1f MB/s, decompress %.1f MB/s\n",
        g_classicBytes, double(g_classicBytes) / double(std::max<size_t>(g_inputBytes, 1)), classicIn, classicOut);
    std::printf("%-6s %18s %20s %22s\n", "method", "size vs 1989", "compress x 1989", "decompress x 1989");
    for (int m = 0; m < kMethodCount; ++m) {
        const std::string name = kMethods[m].name;
        std::printf("%-6s %18.3f %20.2f %22.2f\n", name.c_str(),
            double(g_compressedBytes[m]) / double(std::max<size_t>(g_classicBytes, 1)),
            classicIn > 0 ? reporter.MBps("Compress/" + name) / classicIn : 0.0,
            classicOut > 0 ? reporter.MBps("Decompress/" + name) / classicOut : 0.0);
    }
}

bool WriteFile(const std::string& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    std::string corpusDir, outDir;
    std::vector<char*> rest { argv[0] };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--corpus" || a == "--out") && i + 1 < argc)
            (a == "--corpus" ? corpusDir : outDir) = argv[++i];
        else if (a.rfind("--corpus=", 0) == 0)
            corpusDir = a.substr(9);
        else if (a.rfind("--out=", 0) == 0)
            outDir = a.substr(6);
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    try {
        g_corpus = corpusDir.empty() ? GeneratedCorpus() : FolderCorpus(corpusDir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot read the corpus: %s\n", e.what());
        return 1;
    }
    for (const CorpusFile& f : g_corpus)
        g_inputBytes += f.data.size();
    if (!outDir.empty())
        std::filesystem::create_directories(outDir);

    // Compress once per method: the sizes, the decompression inputs, a check
    // that every file comes back, and the optional output files.
    for (int m = 0; m < kMethodCount; ++m) {
        for (const CorpusFile& f : g_corpus) {
            auto lzs = CompressWith(kMethods[m].method, f.data);
            if (LZSDecompressFast(*lzs)->Bytes() != f.data) {
                std::fprintf(stderr, "%s: %s does not round-trip\n", kMethods[m].name, f.name.c_str());
                return 1;
            }
            g_compressedBytes[m] += lzs->Bytes().size();
            if (!outDir.empty() && !WriteFile(outDir + "/" + f.name + "." + kMethods[m].name + ".lzs", lzs->Bytes())) {
                std::fprintf(stderr, "cannot write into %s\n", outDir.c_str());
                return 1;
            }
            g_compressed[m].emplace_back(lzs->Bytes());
        }
    }
    LZSMethod = MatchFinder16;

    for (int m = 0; m < kMethodCount; ++m) {
        benchmark::RegisterBenchmark((std::string("Compress/") + kMethods[m].name).c_str(), BM_Compress, m)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Decompress/") + kMethods[m].name).c_str(), BM_Decompress, m)
            ->Unit(benchmark::kMillisecond);
    }
    // The classic encoder's output, checked to come back through both its own
    // decoder and the system's.
    for (const CorpusFile& f : g_corpus) {
        Bytes lzs = classic1989::Compress(f.data);
        if (classic1989::Decompress(lzs) != f.data || LZSDecompressFast(TMemoryStream(Bytes(lzs)))->Bytes() != f.data) {
            std::fprintf(stderr, "lzss1989: %s does not round-trip\n", f.name.c_str());
            return 1;
        }
        g_classicBytes += lzs.size();
        g_classicOutputs.push_back(std::move(lzs));
    }
    benchmark::RegisterBenchmark("Compress/lzss1989", BM_CompressClassic)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Decompress/lzss1989", BM_DecompressClassic)->Unit(benchmark::kMillisecond);

    std::printf(
        "corpus: %zu files, %zu bytes%s\n", g_corpus.size(), g_inputBytes, corpusDir.empty() ? " (generated)" : "");
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(reporter);
    benchmark::Shutdown();
    return 0;
}
