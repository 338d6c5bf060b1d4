// Writes the seed corpus of the fuzz targets from the test fixtures' builders:
//   vell_fuzz_seeds FOLDER [SOURCE_DIR]
// makes FOLDER/<target>/<seed name> for every target below (the repository
// keeps the output in fuzz/corpus/). SOURCE_DIR (default ".") is where the
// shipped "control_codes" file is read from. Inputs that take options read
// them the way the target's FuzzedDataProvider does: strings from the front,
// numbers from the back.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/FFLZs.h"
#include "base/Streams.h"
#include "fuzz/FuzzSupport.h"
#include "gamedata/ff7edit.h"
#include "tests/fixtures/BackgroundBuilder.h"
#include "tests/fixtures/FieldBuilder.h"
#include "tests/fixtures/KernelBuilder.h"
#include "tests/fixtures/LgpBuilder.h"
#include "tests/fixtures/LzsWriter.h"
#include "tests/fixtures/MidiBuilder.h"
#include "tests/fixtures/SoundBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using G = FieldBuilder;

std::string gOut;

void Seed(const std::string& target, const std::string& name, const Bytes& bytes)
{
    std::filesystem::create_directories(gOut + "/" + target);
    fuzzsupport::WriteFile(gOut + "/" + target + "/" + name, bytes);
}

void Seed(const std::string& target, const std::string& name, const std::string& s)
{
    Seed(target, name, Bytes(s.begin(), s.end()));
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A FuzzedDataProvider string that ends where it should ("\\" then another
// character ends it).
std::string Str(const std::string& s) { return s + "\\x"; }

std::vector<FieldBuilder> Fields()
{
    std::vector<FieldBuilder> fields;
    fields.push_back(OneOfEachKindField());
    {
        FieldBuilder b;
        std::vector<std::string> strings;
        for (int d = 0; d < 6; ++d)
            strings.push_back(ExampleSentence(d));
        b.Strings(strings);
        fields.push_back(b);
    }
    {
        FieldBuilder b;
        b.Strings({ G::Game("Cloud\xE7\xB2...\xE8Later\xB3"), G::Game("Only one more."),
            G::Game("\xB2[Code:Red]?\xB3"), G::Game("Yuffie\xE7\xB2Materia!\xB3") });
        b.ClearAkao().AddAkao(0x01).AddAkao(0x02);
        b.Section(3, Bytes { 0x33, 0x33, 0x33 });
        fields.push_back(b);
    }
    return fields;
}

std::vector<lgpfixture::LgpBuilder> Archives()
{
    using lgpfixture::LgpBuilder;
    std::vector<LgpBuilder> archives;
    {
        LgpBuilder b;
        b.Add("alpha", "aaaaaaaaaaaa");
        b.Add("beta", "bbbbbbbbbbbbbbbbbbbbbbbb");
        b.Add("gamma", "g");
        archives.push_back(b);
    }
    {
        LgpBuilder b;
        b.SetValidationBlock("VB");
        const int a = b.Add("alpha", "aaaaaaaaaaaa");
        b.Add("beta", "bbbbbbbbbbbbbbbbbbbbbbbb");
        b.AddGap(16);
        b.AddData("orphan", "oooo");
        b.Add("gamma", "g");
        b.AddToc("alpha2", a);
        b.AddRaw(lgpfixture::kEndText);
        b.Add("delta", "dddddddd");
        b.Add("empty", "");
        archives.push_back(b);
    }
    {
        LgpBuilder b;
        const int x = b.AddData("Moved.dat", "moved data");
        b.Add("stay.dat", "stays");
        b.AddToc("moved.dat", x);
        b.AddTocAtOffset("lost.dat", 999999);
        b.AddData("LOST.DAT", "found again");
        archives.push_back(b);
    }
    return archives;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [SOURCE_DIR]\n", argv[0]);
        return 2;
    }
    gOut = argv[1];
    const std::string source = argc > 2 ? argv[2] : ".";
    fuzzsupport::UseInProcessFunctions();
    LZSMethod = MatchFinder16;

    // LZS data: item by item, then the encoders' output of field files.
    {
        LzsWriter w;
        w.Literals("Hello, hello, hello!").Reference(7, 10).Reference(0, 5).RingReference(4000, 18).Literals("end");
        Seed("lzs_decode_fuzz", "items", w.Bytes());
        LzsWriter cut;
        cut.Literals("abc").RawByte(0x12);
        Seed("lzs_decode_fuzz", "cut", cut.Bytes());
        const FieldLayout f = OneOfEachKindField().Build();
        Seed("lzs_decode_fuzz", "field", LZSCompressBuffer(f.bytes.data(), f.bytes.size(), MatchFinder16));
    }
    // Plain data, then the answer count and the method byte (0..19).
    {
        const FieldLayout f = OneOfEachKindField().Build();
        for (int method = 0; method < 20; method += 3)
            Seed("lzs_encode_fuzz", "field" + std::to_string(method), Cat(f.bytes, Bytes { 0, uint8_t(method) }));
        Seed("lzs_encode_fuzz", "hostile", Cat(B(std::string("\x05\x40\x03\x20\x02\xEE\x01\x12", 8)), Cat(B("abcabcabcabcabcabcabc"), Bytes { 8, 3 })));
        Seed("lzs_encode_fuzz", "runs", Cat(Bytes(300, 'a'), Bytes { 0, 1 }));
    }
    // Archives, and archives with the file operation's options at the back:
    // update length, target index (2 bytes), operation (0..3).
    {
        const auto archives = Archives();
        for (size_t i = 0; i < archives.size(); ++i) {
            const Bytes a = archives[i].Build();
            Seed("lgp_stream_fuzz", "archive" + std::to_string(i), a);
            for (uint8_t op = 0; op < 4; ++op)
                Seed("lgp_file_fuzz", "archive" + std::to_string(i) + "-op" + std::to_string(op),
                     Cat(a, Bytes { uint8_t(5 + 7 * op), uint8_t(i + op), 0, op }));
        }
    }
    // Field files: for the extraction (BackSeek and threshold at the back), the
    // level model (text and name strings in front, item and choice at the back).
    {
        const auto fields = Fields();
        for (size_t i = 0; i < fields.size(); ++i) {
            const FieldLayout f = fields[i].Build();
            const std::string n = std::to_string(i);
            Seed("field_text_fuzz", "field" + n, Cat(f.bytes, Bytes { 6, 15 }));
            Seed("level_model_fuzz", "plain" + n,
                 Cat(B(Str("A new line.\r\n[NewScreen]\r\nAgain") + Str("Aeris")), Cat(f.bytes, Bytes { uint8_t(i), 1, uint8_t(8 * i + 2) })));
            Seed("level_model_fuzz", "stored" + n,
                 Cat(B(Str("Short") + Str("Vincent")), Cat(f.Lzs(), Bytes { 0, 2, uint8_t(1 + 4 * i) })));
            Seed("text_code_fuzz", "strings" + n,
                 Bytes(f.bytes.begin() + f.textStart, f.bytes.begin() + f.textStart + f.textLength));
        }
        Seed("text_code_fuzz", "tags", std::string("[Begin]Hello[NewScreen]\r\n[Code:Red]...[End]\xFE\xFF"));
    }
    // Diff records made by the level model against the fixed level.
    {
        const FieldLayout f = OneOfEachKindField().Build();
        const Bytes stored = f.Lzs();
        for (int variant = 0; variant < 3; ++variant) {
            TMemoryStream a(stored), b(stored);
            auto base = TFF7Level::CreateFromStream(a);
            auto altered = TFF7Level::CreateFromStream(b);
            for (int i = variant % 2; i < altered->ItemCount(); i += 1 + variant) {
                TFF7TextItem item = altered->GetItem(i);
                item.Text += " changed";
                if (item.Kind == ikSpeech)
                    item.Name = "Vincent";
                altered->SetItem(i, item);
            }
            Seed("diff_record_fuzz", "record" + std::to_string(variant), altered->MakeDiff(*base)->Bytes());
        }
    }
    // Backgrounds.
    {
        BackgroundBuilder small(32, 16);
        small.Colour(1, 0x7C00).Colour(2, 0x03E0).Colour(257, 0x001F);
        small.FillTexels(0, 0, 0, 16, 16, 1).FillTexels(0, 16, 0, 16, 16, 2);
        small.Tile(1, { -16, -8, 0, 0, 0, 0, 0 }).Tile(1, { 0, -8, 16, 0, 0, 0, 0 }).Tile(2, { -8, -8, 0, 0, 1, 0, 0 });
        small.TruncateLastPage(256 * 16); // the rows the tiles use: a page is 64 KB
        Seed("background_fuzz", "small", small.Build());
        BackgroundBuilder cut(16, 16);
        cut.Colour(1, 0x1234).FillTexels(0, 0, 0, 16, 16, 1).Tile(2, { -8, -8, 0, 0, 0, 0, 0 }).TruncateLastPage(300);
        Seed("background_fuzz", "cut", cut.Build());
    }
    // The control-code table as shipped, and a translation table.
    {
        std::ifstream f(source + "/gamedata/data/control_codes", std::ios::binary);
        const Bytes table((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        Seed("control_codes_fuzz", "shipped", Cat(Bytes { 0 }, table));
        Seed("control_codes_fuzz", "short", std::string("\0\r\n\r\n[Two]\rThree\nX", 18));
        Seed("control_codes_fuzz", "translation", std::string("\x01" "a=\xE4\r\nA=\xC4\r\no=\xF6\r\nss=x\r\n==q\r\n"));
    }
    // The preview index, settings files, registry files, entry names.
    {
        Seed("preview_index_fuzz", "index", std::string("md1_1=120x40,200x60,\r\nMD1_2=800x600,\r\nbroken=12x,x3,,-4x5,\r\n"));
        Seed("ini_file_fuzz", "write",
             Str("Options") + Str("FastLGP") + Str("1") + "[Options]\r\nFastLGP=0\r\nTextFactor = 13 \r\n; note\r\n\r\n[Toolbar]\r\nVisible=1\r\n" + "\x00");
        Seed("ini_file_fuzz", "erase", Str("toolbar") + Str("x") + Str("") + "[Options]\nA=1\n[toolbar]\nB=2\n[OPTIONS]\nC=3\n" + "\x01");
        Seed("ini_file_fuzz", "delete", Str(" Options ") + Str("a") + Str("") + "junk line\r\n[Options]\r\na=1\r\nA=2\r\n" + "\x0A");
        const std::string reg = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                                "[Software\\\\Square Soft, Inc.\\\\Final Fantasy VII] 1234567890\n"
                                "#time=1d7a0b0c0d0e0f0\n\"AppPath\"=\"C:\\\\Games\\\\FF7\\\\\"\n"
                                "\"DataPath\"=str(2):\"C:\\\\Games\\\\FF7\\\\data\\x00e9\\\\\"\n@=\"default\"\n\n"
                                "[Software\\\\Wow6432Node\\\\Square Soft, Inc.\\\\Final Fantasy VII] 1\n\"AppPath\"=hex:41,42\n";
        Seed("wine_registry_fuzz", "game", Str("Software\\Square Soft, Inc.\\Final Fantasy VII") + Str("DataPath") + reg + "\x01");
        Seed("entry_name_fuzz", "plain", std::string("md1_1"));
        Seed("entry_name_fuzz", "dotdot", std::string("../../.bashrc"));
        Seed("entry_name_fuzz", "field", std::string("a\\b\0/etc/passwd", 16));
        Seed("midi_render_fuzz", "tiny", TinyMidi());
        Seed("midi_render_fuzz", "chord", TinyMidi(std::string("\x24\x30\x3C\x48\x54", 5)));
    }
    {
        // The RIFF tree: an ADPCM WAV with a fact chunk, one with a LIST
        // chunk and an odd-sized chunk behind its data.
        using soundfixture::WavBuilder;
        Seed("riff_fuzz", "adpcm", WavBuilder().SetFact(100).SetData(std::string(21, 'd')).Build());
        Seed("riff_fuzz", "list", WavBuilder().AddTrailingChunk("LIST", "INFOINAM\x05\0\0\0name\0").AddTrailingChunk("odd ", "abc").Build());
        // The sound archive: two bytes of AUDIO.FMT length, AUDIO.FMT, then
        // AUDIO.DAT which is also the WAV handed to the replacement.
        auto archive = [](const std::string& fmt, const std::string& rest) {
            std::string s;
            s += char(fmt.size() & 0xFF);
            s += char(fmt.size() >> 8);
            return s + fmt + rest;
        };
        const soundfixture::FixtureArchive a = soundfixture::MakeFixtureArchive();
        soundfixture::AudioFmtBuilder small;
        soundfixture::SoundEntry e;
        e.length = 60;
        small.AddEmpty().AddSound(e);
        const std::string wav = WavBuilder().Build();
        Seed("sound_fuzz", "wave", archive(small.Build(), wav));
        Seed("sound_fuzz", "pcm", archive(small.Build(), soundfixture::PcmWav(std::string(80, 'p'))));
        Seed("sound_fuzz", "fixture", archive(a.fmt, a.dat.substr(0, 600)));
    }
    // Kernel text files: stored (LZS) and decompressed, with bytes after the
    // last section.
    {
        KernelBuilder k;
        k.tail = std::string("\x01\x02", 2);
        Seed("kernel_fuzz", "stored", k.Stored());
        Seed("kernel_fuzz", "plain", k.Plain());
        k.sections.resize(3);
        k.sections[2].texts[2] = G::Game("no end");
        Seed("kernel_fuzz", "cut", k.Plain());
    }
    std::printf("seeds written to %s\n", gOut.c_str());
    // Component text forms for the test form of vcl_text_fuzz: values of
    // each kind, a font, a list's columns and a status bar's panels.
    {
        const std::string crlf = "\r\n";
        const auto lines = [&](std::initializer_list<const char*> l) {
            std::string text;
            for (const char* line : l)
                text += std::string(line) + crlf;
            return text;
        };
        Seed("vcl_text_fuzz", "values",
             lines({"object frmFuzz: QWidget", "  windowTitle = 'Fuzz'", "  object thing: TFuzzThing",
                    "    Count = 7", "    Active = True", "    Ratio = 2.5", "    Caption = 'It''s'#13#10'ok'",
                    "    Mode = mdOn", "    Options = [opOne, opTwo]", "    Letter = 'Q'", "  end",
                    "  object lblCaption: QLabel", "    text = 'Label'", "  end", "  object chkOption: QCheckBox",
                    "    checked = True", "  end", "end"}));
        Seed("vcl_text_fuzz", "items",
             lines({"object frmFuzz: QWidget", "  object lstPairs: TListView", "    Columns = <", "      item",
                    "        Caption = 'Search for'", "        Width = 125", "      end", "      item [1]",
                    "        Caption = 'Replace by'", "        Width = 125", "      end", "      item",
                    "        Caption = 'Third'", "      end>", "  end", "  object sbrStatus: TStatusBar",
                    "    Panels = <", "      item", "        Text = 'Ready'", "        Width = 200", "      end",
                    "      item", "        Text = ''", "        Width = 50", "      end>", "  end", "end"}));
        Seed("vcl_text_fuzz", "font",
             lines({"object frmFuzz: QWidget", "  object edtName: QLineEdit", "    font.Name = 'Courier'",
                    "    font.Size = 14", "    font.Style = [fsBold, fsItalic]", "    text = 'name'", "  end",
                    "  object lstPairs: TListView", "    Columns = <>", "  end", "end"}));
    }

    return 0;
}
