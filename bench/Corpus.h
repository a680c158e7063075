// The text people have, made from a seed by code, for the benchmarks that measure
// every operation over every kind of text: prose of long lines in English and in
// nine other scripts, each with a vocabulary of thousands of words made from the
// script's own letters (or, for Chinese and Japanese, common characters drawn with
// a frequency that falls off as Zipf's law says); source code and logs of short
// lines; one character a line; many empty lines; every kind of line end; chat with
// dense emoji; single long lines of each script; a long last line after many short
// ones. The same seed gives the same text on every run and every machine.
//
// Every text holds find marks: words that appear nowhere else, once at 90% of the
// text (for Find down from the top) and once at 10% (for Find up from the end),
// in the text's own script and in ASCII with k, s and i, whose folded forms reach
// beyond ASCII (the Kelvin sign, the long s, the dotted capital I). Each script
// keeps two of its letters out of its words, so that a mark made with them can be
// found only where it was put; the marks for "nothing" are made with both and
// are never put anywhere.
//
// Sizes: every kind is REDAKTOR_CORPUS_MB megabytes (100 unless the environment
// says otherwise), the single lines a fifth of that.
#pragma once

#include "core/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corpus {

constexpr std::size_t MiB = std::size_t{1} << 20;

// The size of every kind of text; the single lines are a fifth of it.
inline std::size_t KindBytes()
{
    const char* value = std::getenv("REDAKTOR_CORPUS_MB");
    const double mb = value && *value ? std::atof(value) : 100.0;
    return static_cast<std::size_t>(std::max(0.05, mb) * static_cast<double>(MiB));
}
inline std::size_t LineBytes() { return KindBytes() / 5; }

// A small, fast generator: the same numbers on every platform.
class TRandom {
public:
    explicit TRandom(std::uint64_t seed) : FState(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    std::uint64_t Next()
    {
        FState ^= FState >> 12;
        FState ^= FState << 25;
        FState ^= FState >> 27;
        return FState * 0x2545F4914F6CDD1Dull;
    }
    // A number in [0, bound).
    std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>((Next() >> 32) % bound); }
    bool Chance(double p) { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0) < p; }

private:
    std::uint64_t FState;
};

// Indexes 0..n-1 drawn with weights given in a table of 2^20 slots, each slot an
// index: drawing costs one random number and one load.
class TWeighted {
public:
    explicit TWeighted(const std::vector<double>& weights)
    {
        double total = 0;
        for (double w : weights)
            total += w;
        FSlots.resize(Slots);
        double sum = 0;
        std::size_t slot = 0;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            sum += weights[i];
            const auto end = static_cast<std::size_t>(sum / total * Slots);
            for (; slot < end && slot < Slots; ++slot)
                FSlots[slot] = static_cast<std::uint32_t>(i);
        }
        for (; slot < Slots; ++slot)
            FSlots[slot] = static_cast<std::uint32_t>(weights.size() - 1);
    }
    std::uint32_t Draw(TRandom& random) const { return FSlots[random.Next() >> (64 - 20)]; }

    // Zipf's law over n ranks, with exponent s.
    static TWeighted Zipf(std::size_t n, double s = 1.0)
    {
        std::vector<double> weights(n);
        for (std::size_t i = 0; i < n; ++i)
            weights[i] = 1.0 / std::pow(static_cast<double>(i + 1), s);
        return TWeighted(weights);
    }

private:
    static constexpr std::size_t Slots = std::size_t{1} << 20;
    std::vector<std::uint32_t> FSlots;
};

inline void Append(std::string& text, char32_t ch) { core::AppendUtf8(text, ch); }

inline std::string Utf8(std::u32string_view chars)
{
    std::string text;
    for (char32_t ch : chars)
        Append(text, ch);
    return text;
}

// The scripts of the prose.
enum class TScript { English, Russian, Greek, Hebrew, Arabic, Hindi, Thai, Chinese, Japanese, Korean, Emoji };

// The find marks of a text.
struct TMarks {
    std::string Down, Up, Nothing;
};

// ASCII with k, s and i: their folded forms reach beyond ASCII. q and z are
// kept out of every ASCII word the corpus makes.
inline TMarks AsciiMarks() { return {"qkiss", "zkiss", "qzkiss"}; }

inline TMarks ScriptMarks(TScript script)
{
    switch (script) {
    case TScript::English: return {"qualm", "zebra", "qzebra"};
    case TScript::Russian: return {Utf8(U"\u0449\u0443\u043A\u0430"), Utf8(U"\u043E\u0431\u044A\u0451\u043C"),
                                   Utf8(U"\u0449\u044A\u0443\u043A\u0430")};
    case TScript::Greek: return {Utf8(U"\u03C8\u03C5\u03C7\u03AE"), Utf8(U"\u03BE\u03AD\u03BD\u03BF\u03C2"),
                                 Utf8(U"\u03C8\u03BE\u03AD\u03BD\u03BF\u03C2")};
    case TScript::Hebrew: return {Utf8(U"\u05D8\u05DC\u05E4\u05D5\u05DF"), Utf8(U"\u05E2\u05D5\u05DC\u05DD"),
                                  Utf8(U"\u05D8\u05E2\u05D5\u05DC\u05DD")};
    case TScript::Arabic: return {Utf8(U"\u0638\u0644\u0627\u0645"), Utf8(U"\u0630\u0647\u0628"),
                                  Utf8(U"\u0638\u0630\u0647\u0628")};
    case TScript::Hindi: return {Utf8(U"\u0919\u092E\u0932"), Utf8(U"\u091E\u093E\u0928"),
                                 Utf8(U"\u0919\u091E\u093E\u0928")};
    case TScript::Thai: return {Utf8(U"\u0E03\u0E27\u0E14"), Utf8(U"\u0E05\u0E19"), Utf8(U"\u0E03\u0E05\u0E19")};
    case TScript::Chinese: return {Utf8(U"\u9F98\u9F99"), Utf8(U"\u9750\u96F7"), Utf8(U"\u9F98\u9750")};
    case TScript::Japanese: return {Utf8(U"\u3091\u3072\u3082\u305B\u3059"), Utf8(U"\u3090\u308D\u306F"),
                                    Utf8(U"\u3091\u3090")};
    case TScript::Korean: return {Utf8(U"\uBE75\uC9D1"), Utf8(U"\uBF40\uBF40"), Utf8(U"\uBE75\uBF40")};
    case TScript::Emoji: return {Utf8(U"\U0001F9A9\U0001F99A"), Utf8(U"\U0001F99A\U0001F99A"),
                                 Utf8(U"\U0001F99A\U0001F9A9")};
    }
    return {};
}

// The most frequent Chinese characters, most frequent first; the rest of the
// common set is filled in from the unified ideographs by the seed.
inline const char32_t* CommonHanzi()
{
    return U"的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后小么"
           U"心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长知民样现分"
           U"将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最间新什打便位因重"
           U"被走电四第门相次东政海口使教西再平真听世气信北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住"
           U"员九笑性通目华报立马命张活难神数件安表原车白应路期叫死常提感金何更反合放做系计或司利受光王果亲界及今京务制"
           U"解各任至清物台象记边共风战干接它许八特觉望直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非"
           U"流每青管夫连远资队跟带花快条院变联言权往展该领传近留红治决周保达办运武半候七必城父强步完革深区即求品士转量"
           U"空甚众技轻程告江语英基派满式李息写呢识极令黄德收脸钱党倒未持取设始版双历越史商千片容研像找友孩站广改议形委"
           U"早房音火际则首单据导影失拿网香似斯专石若兵弟谁校读志飞观争究包组造落济喜离虽坏兴切按准布亚杀官图阿乎跑考酒"
           U"黑拉啊团待热选朝养云料注";
}

// Emoji drawn as pictures by default, for chat and for first sight.
inline std::vector<char32_t> PictureEmoji()
{
    static const std::pair<char32_t, char32_t> ranges[] = {
        {0x1F600, 0x1F64F}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
        {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F8, 0x1F43E}, {0x1F442, 0x1F4FC},
        {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F680, 0x1F6C5}, {0x1F90C, 0x1F93A},
        {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    };
    std::vector<char32_t> emoji;
    for (const auto& [first, last] : ranges)
        for (char32_t ch = first; ch <= last; ++ch)
            if (ch != 0x1F9A9 && ch != 0x1F99A && (ch < 0x1F3FB || ch > 0x1F3FF))   // the marks; skin tones
                emoji.push_back(ch);
    return emoji;
}

// One script's words: a vocabulary of distinct words made from its letters, drawn
// by Zipf's law, and the way its sentences are put together.
class TProse {
public:
    TProse(TScript script, std::uint64_t seed) : FScript(script), FRandom(seed), FWords(TWeighted::Zipf(1))
    {
        if (script == TScript::Chinese || script == TScript::Japanese)
            MakeHanzi();
        const std::size_t vocabulary = script == TScript::Chinese ? 0 : 6000;
        std::unordered_set<std::string> seen;
        for (std::size_t tries = 0; FVocabulary.size() < vocabulary && tries < vocabulary * 20; ++tries) {
            std::string word = MakeWord();
            if (!word.empty() && seen.insert(word).second)
                FVocabulary.push_back(std::move(word));
        }
        if (script == TScript::Chinese)
            for (char32_t ch : FHanzi)
                FVocabulary.push_back(Utf8(std::u32string(1, ch)));
        FWords = TWeighted::Zipf(FVocabulary.size(), 1.0);
    }

    std::size_t Vocabulary() const { return FVocabulary.size(); }

    // One sentence, ending with the script's full stop and a space where the
    // script puts spaces.
    void Sentence(std::string& text)
    {
        switch (FScript) {
        case TScript::Chinese:
        case TScript::Japanese: {
            const std::size_t words = 6 + FRandom.Below(20);
            for (std::size_t w = 0; w < words; ++w) {
                text += FVocabulary[FWords.Draw(FRandom)];
                if (w + 1 < words && FRandom.Chance(0.08))
                    text += FScript == TScript::Chinese ? "\xEF\xBC\x8C" : "\xE3\x80\x81";   // ， 、
            }
            text += "\xE3\x80\x82";   // 。
            return;
        }
        case TScript::Thai: {
            // Thai runs its words together; spaces stand between phrases.
            const std::size_t phrases = 1 + FRandom.Below(4);
            for (std::size_t p = 0; p < phrases; ++p) {
                for (std::size_t w = 2 + FRandom.Below(5); w > 0; --w)
                    text += FVocabulary[FWords.Draw(FRandom)];
                text += ' ';
            }
            return;
        }
        default: break;
        }
        const std::size_t words = 4 + FRandom.Below(15);
        for (std::size_t w = 0; w < words; ++w) {
            const std::string& word = FVocabulary[FWords.Draw(FRandom)];
            if (w == 0)
                Capitalized(text, word);
            else
                text += word;
            if (w + 1 < words) {
                if (FRandom.Chance(0.08))
                    text += FScript == TScript::Arabic ? "\xD8\x8C" : ",";   // ،
                text += ' ';
            }
        }
        text += FScript == TScript::Hindi ? "\xE0\xA5\xA4 " : ". ";   // ।
    }

    // A line of prose: sentences up to about columns bytes, no line end.
    void Paragraph(std::string& text, std::size_t bytes)
    {
        const std::size_t start = text.size();
        while (text.size() - start < bytes)
            Sentence(text);
    }

    // A word of the vocabulary, drawn by its frequency.
    const std::string& Word() { return FVocabulary[FWords.Draw(FRandom)]; }
    TRandom& Random() { return FRandom; }

private:
    // Word lengths in letters, a little like those of the languages.
    std::size_t Letters(std::size_t shift)
    {
        static const double lengths[] = {3, 15, 20, 17, 13, 10, 8, 6, 4, 2, 1, 0.5, 0.3, 0.2};
        static const TWeighted drawn(std::vector<double>(std::begin(lengths), std::end(lengths)));
        return 1 + drawn.Draw(FRandom) + shift;
    }

    char32_t English()
    {
        // Letter frequencies of English, without q and z (the marks' letters).
        static const char letters[] = "etaoinshrdlcumwfgypbvkjx";
        static const double weights[] = {12, 9, 8, 7.5, 7, 6.7, 6.3, 6, 6, 4.2, 4, 2.8, 2.8,
                                         2.4, 2.4, 2.2, 2, 2, 1.9, 1.5, 1, 0.8, 0.15, 0.15};
        static const TWeighted drawn(std::vector<double>(std::begin(weights), std::end(weights)));
        return static_cast<char32_t>(letters[drawn.Draw(FRandom)]);
    }

    std::string MakeWord()
    {
        std::u32string word;
        switch (FScript) {
        case TScript::English:
        case TScript::Emoji:
            for (std::size_t n = Letters(0); n > 0; --n)
                word += English();
            break;
        case TScript::Russian:
            // а..я without щ and ъ.
            for (std::size_t n = Letters(1); n > 0; --n) {
                char32_t ch;
                do
                    ch = 0x0430 + FRandom.Below(32);
                while (ch == 0x0449 || ch == 0x044A);
                word += ch;
            }
            break;
        case TScript::Greek: {
            // α..ω without ψ and ξ (and the final sigma but at the end), a stressed vowel now and then.
            static const char32_t tonos[] = {0x03AC, 0x03AD, 0x03AE, 0x03AF, 0x03CC, 0x03CD, 0x03CE};
            const std::size_t n = Letters(1);
            for (std::size_t i = 0; i < n; ++i) {
                char32_t ch;
                do
                    ch = 0x03B1 + FRandom.Below(25);
                while (ch == 0x03C8 || ch == 0x03BE || ch == 0x03C2);
                if (i == n / 2 && n > 1 && FRandom.Chance(0.7))
                    ch = tonos[FRandom.Below(7)];
                if (i + 1 == n && ch == 0x03C3)
                    ch = 0x03C2;
                word += ch;
            }
            break;
        }
        case TScript::Hebrew: {
            // א..ת without ט and ע; the five letters with final forms take them at the end.
            const std::size_t n = Letters(0) + 1;
            for (std::size_t i = 0; i < n; ++i) {
                char32_t ch;
                do
                    ch = 0x05D0 + FRandom.Below(27);
                while (ch == 0x05D8 || ch == 0x05E2 || ch == 0x05DA || ch == 0x05DD || ch == 0x05DF ||
                       ch == 0x05E3 || ch == 0x05E5);
                if (i + 1 == n) {
                    if (ch == 0x05DB || ch == 0x05DE || ch == 0x05E0 || ch == 0x05E4 || ch == 0x05E6)
                        ch -= 1;
                }
                word += ch;
            }
            break;
        }
        case TScript::Arabic: {
            static const std::u32string letters =
                U"\u0627\u0628\u062A\u062B\u062C\u062D\u062E\u062F\u0631\u0632\u0633\u0634\u0635\u0636\u0637"
                U"\u0639\u063A\u0641\u0642\u0643\u0644\u0645\u0646\u0647\u0648\u064A";
            for (std::size_t n = Letters(1); n > 0; --n)
                word += letters[FRandom.Below(static_cast<std::uint32_t>(letters.size()))];
            if (FRandom.Chance(0.1))
                word += 0x0629;   // ة
            break;
        }
        case TScript::Hindi: {
            // Syllables: a consonant (without ङ and ञ), now and then a conjunct, a vowel sign.
            const auto consonant = [this] {
                char32_t ch;
                do
                    ch = 0x0915 + FRandom.Below(37);
                while (ch == 0x0919 || ch == 0x091E || ch == 0x0929 || ch == 0x0931 || ch == 0x0934);
                return ch;
            };
            if (FRandom.Chance(0.1))
                word += 0x0905 + FRandom.Below(10);
            for (std::size_t n = 1 + FRandom.Below(4); n > 0; --n) {
                word += consonant();
                if (FRandom.Chance(0.12)) {
                    word += 0x094D;
                    word += consonant();
                }
                if (FRandom.Chance(0.6)) {
                    char32_t sign;
                    do
                        sign = 0x093E + FRandom.Below(15);
                    while (sign == 0x0945 || sign == 0x0946 || sign == 0x0949 || sign == 0x094A);
                    word += sign;
                }
                if (FRandom.Chance(0.05))
                    word += 0x0902;
            }
            break;
        }
        case TScript::Thai: {
            // Syllables: a leading vowel, a consonant (without ฃ and ฅ), a vowel above
            // or below, a tone mark, a following vowel, a final consonant.
            const auto consonant = [this] {
                char32_t ch;
                do
                    ch = 0x0E01 + FRandom.Below(46);
                while (ch == 0x0E03 || ch == 0x0E05);
                return ch;
            };
            for (std::size_t n = 1 + FRandom.Below(3); n > 0; --n) {
                if (FRandom.Chance(0.25))
                    word += 0x0E40 + FRandom.Below(5);
                word += consonant();
                if (FRandom.Chance(0.35))
                    word += 0x0E34 + FRandom.Below(6);
                if (FRandom.Chance(0.25))
                    word += 0x0E48 + FRandom.Below(4);
                if (FRandom.Chance(0.2))
                    word += FRandom.Chance(0.5) ? 0x0E32 : 0x0E30;
                if (FRandom.Chance(0.5))
                    word += consonant();
            }
            break;
        }
        case TScript::Japanese: {
            // Kanji words, kana between them, now and then a katakana word.
            const double kind = static_cast<double>(FRandom.Below(1000)) / 1000;
            if (kind < 0.4) {
                for (std::size_t n = 1 + FRandom.Below(2); n > 0; --n)
                    word += FHanzi[FHanziDrawn->Draw(FRandom)];
                if (FRandom.Chance(0.3))
                    word += Hiragana();
            } else if (kind < 0.85) {
                for (std::size_t n = 1 + FRandom.Below(4); n > 0; --n)
                    word += Hiragana();
            } else {
                for (std::size_t n = 2 + FRandom.Below(5); n > 0; --n)
                    word += 0x30A1 + FRandom.Below(0x52);
                if (FRandom.Chance(0.3))
                    word += 0x30FC;
            }
            break;
        }
        case TScript::Korean: {
            // Syllables put together from jamo, without ㅃ first.
            for (std::size_t n = 1 + FRandom.Below(4); n > 0; --n) {
                std::uint32_t lead;
                do
                    lead = FRandom.Below(19);
                while (lead == 8);
                const std::uint32_t vowel = FRandom.Below(21);
                const std::uint32_t tail = FRandom.Chance(0.55) ? 0 : 1 + FRandom.Below(27);
                word += static_cast<char32_t>(0xAC00 + (lead * 21 + vowel) * 28 + tail);
            }
            break;
        }
        case TScript::Chinese: break;
        }
        return Utf8(word);
    }

    char32_t Hiragana()
    {
        char32_t ch;
        do
            ch = 0x3041 + FRandom.Below(0x53);
        while (ch == 0x3090 || ch == 0x3091);
        return ch;
    }

    // The common characters: the most frequent ones first, then more from the
    // unified ideographs up to 3500, drawn by Zipf's law.
    void MakeHanzi()
    {
        std::unordered_set<char32_t> seen;
        for (const char32_t* p = CommonHanzi(); *p; ++p)
            if (seen.insert(*p).second)
                FHanzi.push_back(*p);
        while (FHanzi.size() < 3500) {
            const char32_t ch = 0x4E00 + FRandom.Below(0x9FA5 - 0x4E00);
            if (ch != 0x9F98 && ch != 0x9750 && seen.insert(ch).second)
                FHanzi.push_back(ch);
        }
        FHanziDrawn = std::make_unique<TWeighted>(TWeighted::Zipf(FHanzi.size(), 1.0));
    }

    void Capitalized(std::string& text, const std::string& word)
    {
        if (FScript == TScript::English) {
            text += static_cast<char>(word[0] - 'a' + 'A');
            text.append(word, 1);
            return;
        }
        if ((FScript == TScript::Russian || FScript == TScript::Greek) && word.size() >= 2) {
            const char32_t first = (static_cast<unsigned char>(word[0]) & 0x1F) << 6 |
                                   (static_cast<unsigned char>(word[1]) & 0x3F);
            const bool lower = (first >= 0x0430 && first <= 0x044F) || (first >= 0x03B1 && first <= 0x03C9 &&
                                                                         first != 0x03C2);
            if (lower) {
                Append(text, first - 0x20);
                text.append(word, 2);
                return;
            }
        }
        text += word;
    }

    TScript FScript;
    TRandom FRandom;
    std::vector<std::string> FVocabulary;
    TWeighted FWords;
    std::vector<char32_t> FHanzi;
    std::unique_ptr<TWeighted> FHanziDrawn;
};

// Chat: short messages of English words with dense emoji: single pictures, hands
// with skin tones, families and professions joined by ZWJ, flags, keycaps.
class TChat {
public:
    explicit TChat(std::uint64_t seed) : FProse(TScript::English, seed), FEmoji(PictureEmoji()) {}

    void Emoji(std::string& text)
    {
        TRandom& random = FProse.Random();
        static const char32_t hands[] = {0x1F44D, 0x1F44B, 0x1F44F, 0x1F64F, 0x1F44C, 0x1F91E, 0x1F4AA, 0x1F590};
        static const char* const joined[] = {
            "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6",
            "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x8D\xB3",
            "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88",
            "\xF0\x9F\xA7\x91\xE2\x80\x8D\xF0\x9F\xA4\x9D\xE2\x80\x8D\xF0\x9F\xA7\x91",
            "\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x9A\x80",
            "\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x94\xA5"};
        static const char flags[] = "USGBFRDEITESJPCNKRINBRCAMXRUUAPLSENLCHILTRGRZAEG";
        switch (random.Below(10)) {
        case 0:
        case 1: {
            Append(text, hands[random.Below(8)]);
            Append(text, 0x1F3FB + random.Below(5));
            break;
        }
        case 2: text += joined[random.Below(7)]; break;
        case 3: {
            const std::uint32_t flag = random.Below((sizeof flags - 1) / 2);
            Append(text, 0x1F1E6 + (flags[2 * flag] - 'A'));
            Append(text, 0x1F1E6 + (flags[2 * flag + 1] - 'A'));
            break;
        }
        case 4:
            if (random.Chance(0.3)) {
                text += static_cast<char>('0' + random.Below(10));
                text += "\xEF\xB8\x8F\xE2\x83\xA3";
                break;
            }
            [[fallthrough]];
        default: Append(text, FEmoji[random.Below(static_cast<std::uint32_t>(FEmoji.size()))]); break;
        }
    }

    // One message: a name, words and emoji.
    void Message(std::string& text)
    {
        TRandom& random = FProse.Random();
        text += FProse.Word();
        text += ": ";
        for (std::size_t n = 2 + random.Below(14); n > 0; --n) {
            if (random.Chance(0.45))
                Emoji(text);
            else
                text += FProse.Word();
            text += ' ';
        }
        Emoji(text);
    }

private:
    TProse FProse;
    std::vector<char32_t> FEmoji;
};

// Lines of source code, each 20 to 45 bytes.
inline void CodeLine(TProse& words, std::string& text)
{
    TRandom& random = words.Random();
    std::string line;
    do {
        line.assign(4 * random.Below(4), ' ');
        const std::string& a = words.Word();
        const std::string& b = words.Word();
        switch (random.Below(7)) {
        case 0: line += "if (" + a + " != " + b + ") {"; break;
        case 1: line += a + "_" + b + " = " + std::to_string(random.Below(10000)) + ";"; break;
        case 2: line += "return " + a + "(" + b + ");"; break;
        case 3: line += "const int " + a + " = " + b + ".size();"; break;
        case 4: line += "for (auto& " + a + " : " + b + ")"; break;
        case 5: line += "// " + a + " " + b + " " + words.Word(); break;
        default: line += b + "." + a + "(" + std::to_string(random.Below(100)) + ");"; break;
        }
    } while (line.size() < 20 || line.size() > 45);
    text += line;
}

// Lines of a log, each 20 to 45 bytes.
inline void LogLine(TProse& words, std::string& text, std::uint32_t& clock)
{
    TRandom& random = words.Random();
    static const char* const levels[] = {"INFO", "WARN", "DEBUG", "ERROR"};
    std::string line;
    do {
        clock += random.Below(900);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u.%03u ", clock / 3600000 % 24, clock / 60000 % 60,
                      clock / 1000 % 60, clock % 1000);
        line = stamp;
        line += levels[random.Below(4)];
        for (std::size_t n = 1 + random.Below(4); n > 0; --n)
            line += " " + words.Word();
        if (random.Chance(0.4))
            line += " " + std::to_string(random.Below(100000));
    } while (line.size() < 20 || line.size() > 45);
    text += line;
}

// The kinds of text, each made by Make.
struct TKind {
    std::string Name;
    TScript Script = TScript::English;   // of its words and its find marks
    bool SingleLine = false;             // one line of LineBytes(), else KindBytes() of text
};

inline const char* ScriptName(TScript script)
{
    static const char* const names[] = {"en", "ru", "el", "he", "ar", "hi", "th", "zh", "ja", "ko", "emoji"};
    return names[static_cast<int>(script)];
}

inline std::vector<TKind> Kinds()
{
    std::vector<TKind> kinds;
    static const TScript scripts[] = {TScript::English, TScript::Russian, TScript::Greek, TScript::Hebrew,
                                      TScript::Arabic,  TScript::Hindi,   TScript::Thai,  TScript::Chinese,
                                      TScript::Japanese, TScript::Korean};
    for (TScript script : scripts)
        kinds.push_back({std::string("prose-") + ScriptName(script), script, false});
    for (const char* name : {"wrapped-lf", "wrapped-crlf", "wrapped-cr", "wrapped-mixed", "code", "log", "onechar",
                             "empty-lines", "long-last-line"})
        kinds.push_back({name, TScript::English, false});
    kinds.push_back({"chat-emoji", TScript::Emoji, false});
    for (TScript script : scripts) {
        kinds.push_back({std::string("line-") + ScriptName(script), script, true});
        kinds.push_back({std::string("line-") + ScriptName(script) + "-break", script, true});
    }
    kinds.push_back({"line-emoji", TScript::Emoji, true});
    kinds.push_back({"line-emoji-break", TScript::Emoji, true});
    return kinds;
}

// The English kind that a kind is measured beside: English prose of the same
// size, a single line of English ending as the line does.
inline std::string BaselineOf(const TKind& kind)
{
    if (!kind.SingleLine)
        return "prose-en";
    return kind.Name.size() > 6 && kind.Name.compare(kind.Name.size() - 6, 6, "-break") == 0 ? "line-en-break"
                                                                                             : "line-en";
}

inline std::uint64_t SeedOf(const std::string& name)
{
    std::uint64_t seed = 20270104;
    for (char c : name)
        seed = seed * 131 + static_cast<unsigned char>(c);
    return seed;
}

// A place at or after pos to put a mark: the start of a character, never
// between CR and LF.
inline std::size_t MarkPlace(const std::string& text, std::size_t pos)
{
    while (pos < text.size() && ((static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80 ||
                                 (pos > 0 && text[pos - 1] == '\r' && text[pos] == '\n')))
        ++pos;
    return pos;
}

// Puts the marks of the text's script and the ASCII marks in: the Down ones at
// 90%, the Up ones at 10%, each a word of its own between spaces.
inline void PutMarks(std::string& text, TScript script)
{
    const TMarks own = ScriptMarks(script), ascii = AsciiMarks();
    const std::size_t at90 = MarkPlace(text, text.size() * 9 / 10);
    text.insert(at90, " " + own.Down + " " + ascii.Down + " ");
    const std::size_t at10 = MarkPlace(text, text.size() / 10);
    text.insert(at10, " " + own.Up + " " + ascii.Up + " ");
}

// The text of a kind, of about the kind's size, with its marks.
inline std::string Make(const TKind& kind)
{
    const std::size_t size = kind.SingleLine ? LineBytes() : KindBytes();
    const std::uint64_t seed = SeedOf(kind.Name);
    std::string text;
    text.reserve(size + 4096);
    const std::string& name = kind.Name;
    if (kind.SingleLine) {
        if (kind.Script == TScript::Emoji) {
            TChat chat(seed);
            while (text.size() < size) {
                chat.Message(text);
                text += ' ';
            }
        } else {
            TProse prose(kind.Script, seed);
            prose.Paragraph(text, size);
        }
        if (!text.empty() && text.back() == ' ')
            text.pop_back();
        PutMarks(text, kind.Script);
        if (name.size() > 6 && name.compare(name.size() - 6, 6, "-break") == 0)
            text += '\n';
        return text;
    }
    if (name.rfind("prose-", 0) == 0) {
        // Paragraphs of 300 to 3000 bytes, each a line.
        TProse prose(kind.Script, seed);
        while (text.size() < size) {
            prose.Paragraph(text, 300 + prose.Random().Below(2700));
            if (text.back() == ' ')
                text.pop_back();
            text += '\n';
        }
    } else if (name.rfind("wrapped-", 0) == 0) {
        // Prose wrapped by its writer at 72 columns, with the line ends named.
        TProse prose(TScript::English, seed);
        const std::string ends = name == "wrapped-crlf" ? "\r\n" : name == "wrapped-cr" ? "\r" : "\n";
        const bool mixed = name == "wrapped-mixed";
        std::string line;
        while (text.size() < size) {
            line.clear();
            while (line.size() < 60)
                line += prose.Word() + ' ';
            line.pop_back();
            text += line;
            if (mixed) {
                static const char* const any[] = {"\n", "\r\n", "\r"};
                text += any[prose.Random().Below(3)];
            } else {
                text += ends;
            }
        }
    } else if (name == "code" || name == "long-last-line") {
        TProse words(TScript::English, seed);
        const std::size_t shortPart = name == "code" ? size : size - LineBytes();
        while (text.size() < shortPart) {
            CodeLine(words, text);
            text += '\n';
        }
        if (name == "long-last-line") {
            TProse prose(TScript::English, seed + 1);
            prose.Paragraph(text, size - text.size());
        }
    } else if (name == "log") {
        TProse words(TScript::English, seed);
        std::uint32_t clock = 8 * 3600000;
        while (text.size() < size) {
            LogLine(words, text, clock);
            text += '\n';
        }
    } else if (name == "onechar") {
        TRandom random(seed);
        static const char letters[] = "etaoinshrdlcumwfgypbvkjx0123456789.,;";
        while (text.size() < size) {
            text += letters[random.Below(sizeof letters - 1)];
            text += '\n';
        }
    } else if (name == "empty-lines") {
        TProse prose(TScript::English, seed);
        while (text.size() < size) {
            prose.Sentence(text);
            text.back() = '\n';
            text.append(3 + prose.Random().Below(40), '\n');
        }
    } else if (name == "chat-emoji") {
        TChat chat(seed);
        while (text.size() < size) {
            chat.Message(text);
            text += '\n';
        }
    }
    PutMarks(text, kind.Script);
    return text;
}

// The first bytes of text up to about bytes, cut at a line end or else at the
// start of a character: a small text of the same kind.
inline std::string Head(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    std::size_t end = text.rfind('\n', bytes);
    if (end == std::string::npos || end < bytes / 2)
        end = MarkPlace(text, bytes);
    else
        ++end;
    return text.substr(0, end);
}

} // namespace corpus
