// The text functions of the utility library: tokenizers, character
// operations, affix and number tests, and the mask matcher. All comparisons
// are byte by byte and case-sensitive. None of them raises for any text.
#include <cstdint>
#include <string>

#include "base/StringList.h"
#include "vellamor/VellamorApi.h"

namespace {

bool InSet(const TVellCharSet& set, char c)
{
    // The cast matters where char is signed: a byte such as 0xE9 would otherwise turn into a
    // negative number and then into a wrong index.
    return set.test(static_cast<unsigned char>(c));
}

// The shared slot rule of the array tokenizers: tokens fill the slots in turn
// and pile up in the last one once it is reached.
class TokenSlots {
public:
    // The array belongs to the caller and must hold at least slotCount strings. Every slot is
    // emptied first because Store appends, so text left from an earlier call would otherwise stay
    // in front of the new tokens. A count of zero or less leaves the array untouched.
    TokenSlots(std::string* tokens, int slotCount)
        : tokens_(tokens)
        , slotCount_(slotCount > 0 ? slotCount : 0)
    {
        for (int i = 0; i < slotCount_; ++i)
            tokens_[i].clear();
    }

    void Store(const std::string& token)
    {
        if (slotCount_ == 0)
            return;
        // With two slots, the tokens "a", "b" and "c" give "a" and "bc": the overflow is joined
        // without the delimiter that stood between.
        const int slot = used_ < slotCount_ ? used_ : slotCount_ - 1;
        tokens_[slot] += token;
        if (used_ < slotCount_)
            ++used_;
    }

    // Counts filled slots rather than tokens, so three tokens stored in two slots still give 2.
    int Used() const { return used_; }

private:
    std::string* tokens_;
    int slotCount_;
    int used_ = 0;
};

// A start equal to the text's length is allowed and finds nothing, which is how a split ends after
// a trailing delimiter.
size_t FindInSet(const std::string& text, const TVellCharSet& set, size_t from)
{
    for (size_t i = from; i < text.size(); ++i)
        if (InSet(set, text[i]))
            return i;
    return std::string::npos;
}

// Calls store(token) for every token of the delimiter split, as the set
// tokenizers define it (no trailing empty token).
template <typename Store> void SplitAtSet(const std::string& text, const TVellCharSet& delimiters, Store store)
{
    size_t start = 0;
    for (size_t d = FindInSet(text, delimiters, 0); d != std::string::npos; d = FindInSet(text, delimiters, start)) {
        // Neighbouring delimiters produce an empty token here: "a,,b" gives "a", "" and "b", and a
        // leading delimiter gives an empty first token.
        store(text.substr(start, d - start));
        start = d + 1;
    }
    // Text after the last delimiter is still a token. For "a," the start equals the size, so
    // nothing more is stored, and empty text stores nothing at all.
    if (start < text.size())
        store(text.substr(start));
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller must have checked the character with IsHexDigit, since whatever is neither a decimal
// digit nor a lower-case letter a to f is treated as an upper-case one.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Step 3 of the matcher: one alternative without ";" or a leading negation.
bool MatchPlain(const std::string& pattern, const std::string& name)
{
    // An empty pattern would otherwise match every name, which an empty
    // alternative ("a;") or an empty mask should not do.
    if (pattern.empty())
        return name.empty();
    const size_t p = pattern.size();
    const size_t n = name.size();
    size_t i = 0;
    size_t j = 0;
    // On each pass the first i characters of the pattern have been matched against the first j
    // characters of the name.
    while (i < p && j < n) {
        const char c = pattern[i];
        if (c == '*') {
            // A star at the very end accepts whatever is left of the name.
            if (i == p - 1)
                return true;
            // The literal run between this star and the next wildcard decides how much the star
            // takes. For "*?" or "**" the run is empty, so it is found at j and the star takes
            // nothing.
            size_t runEnd = pattern.find_first_of("*?", i + 1);
            if (runEnd == std::string::npos)
                runEnd = p;
            const size_t found = name.find(pattern.substr(i + 1, runEnd - i - 1), j);
            if (found == std::string::npos)
                return false;
            // No backtracking: the leftmost occurrence is taken for good.
            j = found;
            // Only the star is passed here. The run just found is compared again, character by
            // character, by the literal branch, which also moves j over it.
            ++i;
        } else if (c == '?') {
            ++i;
            ++j;
        } else {
            if (c != name[j])
                return false;
            ++i;
            ++j;
        }
        // The pattern must cover the whole name. "*b" fails on "abb": the star stops at the first
        // b, the pattern is used up, and one b remains.
        if (i >= p && j < n)
            return false;
        // When the name ends first, a single remaining star is accepted because it can stand for
        // nothing: "ab*" matches "ab", but "ab?" and "ab**" do not.
        if (j >= n && i < p)
            return pattern.compare(i, std::string::npos, "*") == 0;
    }
    return true;
}

} // namespace

int Vell_StrTokenize(const std::string& text, std::string* tokens, int slotCount, const TVellCharSet& delimiters)
{
    TokenSlots slots(tokens, slotCount);
    // The slots are captured by reference because SplitAtSet takes the callable by value; the fill
    // count must reach this object for Used to report it.
    SplitAtSet(text, delimiters, [&](const std::string& token) { slots.Store(token); });
    return slots.Used();
}

int Vell_StrSLTokenize(const std::string& text, TStringList& list, const TVellCharSet& delimiters)
{
    // Emptying the list first makes the returned count that of this split alone.
    list.Clear();
    SplitAtSet(text, delimiters, [&](const std::string& token) { list.Add(token); });
    return list.Count();
}

int Vell_StrStrTokenize(const std::string& text, std::string* tokens, int slotCount, const std::string& separator)
{
    TokenSlots slots(tokens, slotCount);
    size_t start = 0;
    // An empty separator would be found at the start position every time without advancing it, so
    // the loop would never end. The whole text becomes one token instead.
    if (!separator.empty()) {
        for (size_t s = text.find(separator); s != std::string::npos; s = text.find(separator, start)) {
            slots.Store(text.substr(start, s - start));
            start = s + separator.size();
        }
    }
    if (start < text.size())
        slots.Store(text.substr(start));
    return slots.Used();
}

int Vell_StrQuotesTokenize(const std::string& text, std::string* tokens, int slotCount, char delimiter, char quote)
{
    TokenSlots slots(tokens, slotCount);
    std::string rest = text;
    for (;;) {
        // The delimiter search starts at the second quote, which shields delimiters within the
        // first quoted pair. For "a,b",c with double quotes the pair spans 0 to 4, so the comma at
        // 5 is taken and the token is a,b without its quotes. A lone quote shields nothing.
        size_t searchFrom = 0;
        const size_t q1 = rest.find(quote);
        if (q1 != std::string::npos) {
            const size_t q2 = rest.find(quote, q1 + 1);
            if (q2 != std::string::npos)
                searchFrom = q2;
        }
        const size_t d = rest.find(delimiter, searchFrom);
        if (d == std::string::npos)
            break;
        std::string token;
        token.reserve(d);
        for (size_t k = 0; k < d; ++k)
            if (rest[k] != quote)
                token += rest[k];
        slots.Store(token);
        // Dropping the token together with its delimiter shortens the rest on every pass, so the
        // loop must end, and the next pass looks for a fresh quoted pair.
        rest.erase(0, d + 1);
    }
    // The last piece is stored as it stands, quotes included; only pieces followed by a delimiter
    // have them removed.
    if (!rest.empty())
        slots.Store(rest);
    return slots.Used();
}

// Walks the text once with a quote flag. Unlike Vell_StrSLTokenize it does not clear the list, so
// tokens are added to what is there and the final count includes earlier entries.
int Vell_StrQuotesSLTokenize(
    const std::string& text, TStringList& list, const TVellCharSet& delimiters, const TVellCharSet& quotes)
{
    if (text.empty())
        return 0;
    bool inQuotes = false;
    std::string token;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (InSet(quotes, c)) {
            // A doubled quote character stands for one literal quote, inside or outside quotes,
            // and leaves the flag alone: "a""b" yields a"b.
            if (i + 1 < text.size() && text[i + 1] == c) {
                token += c;
                ++i;
            } else {
                // The flag does not remember which character opened the quotes, so with several
                // quote characters in the set a different one can close them.
                inQuotes = !inQuotes;
            }
        } else if (InSet(delimiters, c) && !inQuotes) {
            // Empty tokens are dropped here, so "a,,b" gives two entries.
            if (!token.empty())
                list.Add(token);
            token.clear();
        } else {
            token += c;
        }
    }
    // If a quote is never closed, everything after it, delimiters included, ends up in this last
    // token.
    if (!token.empty())
        list.Add(token);
    return list.Count();
}

std::string Vell_SwapChar(const std::string& text, char oldChar, char newChar)
{
    std::string result = text;
    if (oldChar != newChar)
        for (char& c : result)
            if (c == oldChar)
                c = newChar;
    return result;
}

std::string Vell_RemoveChar(const std::string& text, char c)
{
    std::string result;
    result.reserve(text.size());
    for (const char k : text)
        if (k != c)
            result += k;
    return result;
}

int Vell_CountChar(const std::string& text, char c)
{
    int count = 0;
    for (const char k : text)
        if (k == c)
            ++count;
    return count;
}

bool Vell_IsNumeric(const std::string& text)
{
    size_t i = 0;
    // Only leading spaces are skipped; a trailing space fails the digit test below.
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Rejects empty text, spaces alone, and a sign or prefix with no digit after it.
    if (i >= text.size())
        return false;
    // Hexadecimal texts cover the whole 32-bit pattern ($FFFFFFFF is -1);
    // decimal texts the signed range.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (hex ? !IsHexDigit(c) : !(c >= '0' && c <= '9'))
            return false;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(hex ? HexValue(c) : c - '0');
        // Checking after every digit keeps the value within 32 bits before the next
        // multiplication, so the 64-bit sum cannot wrap however long the text is. "-2147483648"
        // passes while "2147483648" fails on its last digit.
        if (value > limit)
            return false;
    }
    return true;
}

std::string Vell_IntToFullStr(int32_t value)
{
    // Zero counts as positive and gives "+0"; a negative number already brings its own minus.
    std::string text = value >= 0 ? std::string(1, '+') : std::string();
    text += std::to_string(value);
    return text;
}

bool Vell_BeginsWith(const std::string& text, const std::string& prefix)
{
    return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool Vell_EndsWith(const std::string& text, const std::string& suffix)
{
    // The size test must come first: with a longer suffix the unsigned subtraction would wrap and
    // compare would throw. An empty suffix fits every text.
    return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool Vell_MatchWildcard(const std::string& pattern, const std::string& name)
{
    // Alternatives are tried from left to right and one match is enough. A negation covers just
    // its own alternative, so "/a;b" accepts every name that "a" does not match, and also "b".
    const size_t semicolon = pattern.find(';');
    if (semicolon != std::string::npos)
        return Vell_MatchWildcard(pattern.substr(0, semicolon), name)
            || Vell_MatchWildcard(pattern.substr(semicolon + 1), name);
    if (!pattern.empty() && pattern[0] == '/') {
        const std::string rest = pattern.substr(1);
        // A single leading slash negates the rest, while a doubled one stands for a literal slash:
        // "//a" matches the name "/a".
        if (rest.empty() || rest[0] != '/')
            return !MatchPlain(rest, name);
        return MatchPlain(rest, name);
    }
    return MatchPlain(pattern, name);
}
